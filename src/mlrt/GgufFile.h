#pragma once

#include "MappedFile.h"
#include "Result.h"

#include <ggml.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mlrt {

// One tensor of a GGUF file: its name, element type, dimensions (innermost first) and where its bytes are.
struct GgufTensor {
    std::string name;
    ggml_type type = GGML_TYPE_F32;
    std::vector<int64_t> ne;
    size_t fileOffset = 0;
    size_t bytes = 0;
};

// A GGUF file read and checked by our own parser: every length, count, type and offset is checked
// against the file before it is used, so a truncated or hostile file gives an error, never a crash.
class GgufFile {
public:
    using Value = std::variant<int64_t, double, bool, std::string, std::vector<int64_t>, std::vector<double>,
                               std::vector<std::string>>;

    static Result<GgufFile> open(const std::string& path);
    static Result<GgufFile> parse(MappedFile file, const std::string& path);

    std::optional<std::string> string(const std::string& key) const;
    std::optional<int64_t> integer(const std::string& key) const;
    std::optional<std::vector<int64_t>> integers(const std::string& key) const;
    std::optional<std::vector<std::string>> strings(const std::string& key) const;
    const std::vector<GgufTensor>& tensors() const { return m_tensors; }
    const GgufTensor* tensor(const std::string& name) const;
    const MappedFile& file() const { return m_file; }

private:
    template <typename T>
    std::optional<T> find(const std::string& key) const;

    MappedFile m_file;
    std::map<std::string, Value> m_values;
    std::vector<GgufTensor> m_tensors;
};

}
