#pragma once

#include "GgufFile.h"
#include "ResidentCopy.h"
#include "Result.h"

#include <ggml-backend.h>
#include <ggml.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace mlrt {

// A model file's tensors as ggml tensors over one copy of the file's bytes in large pages (or the mapped
// file itself when the memory available, in bytes, leaves no room for the copy): every prediction on every
// thread reads the same bytes.
class Weights {
public:
    static Result<std::shared_ptr<Weights>> map(const GgufFile& file, const std::string& path, std::optional<uint64_t> available);
    ~Weights();
    Weights(const Weights&) = delete;
    Weights& operator=(const Weights&) = delete;

    // Nothing when the file has no tensor of that name.
    ggml_tensor* get(const std::string& name) const;
    size_t totalBytes() const { return m_totalBytes; }
    const std::map<std::string, ggml_tensor*>& tensors() const { return m_tensors; }
    // The processor-side buffer every weight lies in; nothing for a file without tensors.
    ggml_backend_buffer_t buffer() const { return m_buffer; }

private:
    Weights() = default;

    MappedFile m_file;
    ResidentCopy m_copy;
    ggml_context* m_context = nullptr;
    ggml_backend_buffer_t m_buffer = nullptr;
    std::map<std::string, ggml_tensor*> m_tensors;
    size_t m_totalBytes = 0;
};

}
