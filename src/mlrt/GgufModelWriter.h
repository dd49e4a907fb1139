#pragma once

#include "ModelDescription.h"
#include "Result.h"

#include <ggml.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

struct gguf_context;

namespace mlrt {

// Writes a coremldata.bin: the description's keys, hyper-parameters and tensors. Tensor bytes are
// read from where the caller keeps them when the file is written.
class GgufModelWriter {
public:
    GgufModelWriter(const ModelDescription& description, size_t maxTensors);
    ~GgufModelWriter();
    GgufModelWriter(const GgufModelWriter&) = delete;
    GgufModelWriter& operator=(const GgufModelWriter&) = delete;

    void setInteger(const std::string& key, int64_t value);
    void setIntegers(const std::string& key, const std::vector<int64_t>& values);
    void setString(const std::string& key, const std::string& value);
    // The data must stay in place until write() returns.
    void addTensor(const std::string& name, ggml_type type, const std::vector<int64_t>& ne, const void* data);
    // The same, with bytes the writer keeps.
    void addOwnedTensor(const std::string& name, ggml_type type, const std::vector<int64_t>& ne, std::vector<uint8_t> bytes);
    // Into a side file first, then renamed over the target, so a failed write leaves no half file.
    Status write(const std::string& path) const;

private:
    gguf_context* m_gguf;
    ggml_context* m_tensors;
    std::list<std::vector<uint8_t>> m_owned;
};

}
