#pragma once

#include "mlrt/GgufModelWriter.h"
#include "mlrt/Result.h"
#include "mlrt/torch/StoredTensor.h"

#include <map>
#include <string>
#include <vector>

namespace mlrt {

// The named tensors of a published checkpoint as a converter takes them: each looked up by name,
// checked for its shape and read as f32 values.
class CheckpointTensors {
public:
    CheckpointTensors(std::map<std::string, StoredTensor> tensors, std::string source)
        : m_tensors(std::move(tensors)), m_source(std::move(source))
    {
    }

    Result<std::vector<float>> take(const std::string& name, const std::vector<int64_t>& shape) const;
    // Takes the tensor and adds it to the writer under a new name, with the given ggml dimensions.
    Status copy(GgufModelWriter& writer, const std::string& name, const std::vector<int64_t>& shape,
                const std::string& target, const std::vector<int64_t>& ne) const;
    static void add(GgufModelWriter& writer, const std::string& name, const std::vector<int64_t>& ne,
                    const std::vector<float>& values);

private:
    std::map<std::string, StoredTensor> m_tensors;
    std::string m_source;
};

}
