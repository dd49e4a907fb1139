#pragma once

#include "mlrt/GgufFile.h"
#include "mlrt/MappedFile.h"
#include "mlrt/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mlrt {

// A Silero VAD model file in whisper.cpp's ggml layout: the magic "ggml", the model type and version,
// window and context sizes, the encoder's channels and kernels, the LSTM and final-layer sizes, then
// the tensors. Every count, size and offset is checked; tensor types are taken as found.
class SileroVadGgmlFile {
public:
    struct EncoderLayer {
        int32_t inputChannels = 0;
        int32_t outputChannels = 0;
        int32_t kernel = 0;
        bool operator==(const EncoderLayer&) const = default;
    };

    static Result<SileroVadGgmlFile> open(const std::string& path);

    const std::string& modelType() const { return m_type; }
    // "major.minor.patch"
    const std::string& version() const { return m_version; }
    int32_t windowSamples() const { return m_window; }
    int32_t contextSamples() const { return m_context; }
    const std::vector<EncoderLayer>& encoderLayers() const { return m_layers; }
    int32_t lstmInputSize() const { return m_lstmInput; }
    int32_t lstmHiddenSize() const { return m_lstmHidden; }
    int32_t finalInputs() const { return m_finalInputs; }
    int32_t finalOutputs() const { return m_finalOutputs; }
    // fileOffset points into data().
    const std::vector<GgufTensor>& tensors() const { return m_tensors; }
    const uint8_t* data() const { return m_file.data(); }
    size_t size() const { return m_file.size(); }

private:
    MappedFile m_file;
    std::string m_type;
    std::string m_version;
    int32_t m_window = 0;
    int32_t m_context = 0;
    std::vector<EncoderLayer> m_layers;
    int32_t m_lstmInput = 0;
    int32_t m_lstmHidden = 0;
    int32_t m_finalInputs = 0;
    int32_t m_finalOutputs = 0;
    std::vector<GgufTensor> m_tensors;
};

}
