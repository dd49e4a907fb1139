#pragma once

#include "WhisperHyperParameters.h"

#include "mlrt/GgufFile.h"
#include "mlrt/MappedFile.h"
#include "mlrt/Result.h"

#include <string>
#include <vector>

namespace mlrt {

// A whisper.cpp model file (magic "ggml", hyper-parameters, mel filters, vocabulary, tensors) read
// with every count and size checked, since such files come from the network.
class WhisperGgmlFile {
public:
    static Result<WhisperGgmlFile> open(const std::string& path);

    const WhisperHyperParameters& parameters() const { return m_parameters; }
    const std::vector<float>& melFilters() const { return m_filters; }
    // The vocabulary's raw byte strings; a file may hold fewer than the model's vocabulary size.
    const std::vector<std::string>& vocabulary() const { return m_vocabulary; }
    // fileOffset points into data().
    const std::vector<GgufTensor>& tensors() const { return m_tensors; }
    const uint8_t* data() const { return m_file.data(); }

private:
    MappedFile m_file;
    WhisperHyperParameters m_parameters;
    std::vector<float> m_filters;
    std::vector<std::string> m_vocabulary;
    std::vector<GgufTensor> m_tensors;
};

}
