#pragma once

#include "ParakeetHyperParameters.h"

#include "mlrt/GgufFile.h"
#include "mlrt/MappedFile.h"
#include "mlrt/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mlrt {

// A Parakeet TDT model file in the old ggml layout: the magic "ggml", fifteen int32 settings, the mel
// filterbank, the analysis window, the TDT durations, the sentencepiece vocabulary (the blank token is
// one past it) and the tensors. Every count, size and offset is checked, since such files come from the
// network; tensor types are taken as the file states them.
class ParakeetGgmlFile {
public:
    static Result<ParakeetGgmlFile> open(const std::string& path);

    const ParakeetHyperParameters& parameters() const { return m_parameters; }
    // The filterbank ([fft bins, mels]) and the window ([length]) as f32 tensors inside the file.
    const GgufTensor& melFilters() const { return m_filters; }
    const GgufTensor& window() const { return m_window; }
    const std::vector<uint32_t>& durations() const { return m_durations; }
    // The sentencepiece pieces by id, as raw bytes.
    const std::vector<std::string>& vocabulary() const { return m_vocabulary; }
    int32_t blankId() const { return m_parameters.vocabularySize; }
    // fileOffset points into data().
    const std::vector<GgufTensor>& tensors() const { return m_tensors; }
    const GgufTensor* tensor(const std::string& name) const;
    const uint8_t* data() const { return m_file.data(); }
    size_t size() const { return m_file.size(); }

private:
    MappedFile m_file;
    ParakeetHyperParameters m_parameters;
    GgufTensor m_filters;
    GgufTensor m_window;
    std::vector<uint32_t> m_durations;
    std::vector<std::string> m_vocabulary;
    std::vector<GgufTensor> m_tensors;
};

}
