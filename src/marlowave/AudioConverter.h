#pragma once

#include "AppLogger.h"
#include "AudioBuffer.h"
#include "AudioFormat.h"
#include "Result.h"

#include <string>
#include <vector>

namespace marlowave {

// Any audio to the models' input: 32-bit float mono samples at 16 kHz. One or two channels go through
// the high-quality resampler (two are averaged); three or more are averaged and resampled linearly.
class AudioConverter {
public:
    explicit AudioConverter(AudioFormat targetFormat = AudioFormat{});

    bool matchesTargetFormat(const AudioFormat& format) const { return format == m_targetFormat; }
    const AudioFormat& targetFormat() const { return m_targetFormat; }

    // A buffer already in the target format is copied as it is.
    Result<std::vector<float>> resampleBuffer(const AudioBuffer& buffer) const;
    Result<std::vector<float>> convertBuffer(const AudioBuffer& buffer, const AudioFormat& format) const;
    Result<std::vector<float>> downmixAndResample(const AudioBuffer& buffer, const AudioFormat& format) const;
    // Read and converted a block at a time; the result equals converting the whole file as one buffer.
    Result<std::vector<float>> resampleAudioFile(const std::string& path) const;

private:
    AppLogger m_logger;
    AudioFormat m_targetFormat;
};

}
