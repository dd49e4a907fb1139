#pragma once

#include "model/Result.h"

#include <QString>

#include <cstdint>
#include <vector>

// The 16-bit PCM samples of a WAV file's "data" chunk, all in memory.
class WavFile {
public:
    static Result<WavFile> read(const QString& path);

    int formatTag() const { return m_formatTag; }
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    int bitsPerSample() const { return m_bitsPerSample; }
    // Frames: one sample per channel.
    qint64 frameCount() const { return qint64(m_samples.size()) / m_channels; }
    double durationSeconds() const { return double(frameCount()) / m_sampleRate; }
    // Interleaved samples of the "data" chunk.
    const std::vector<int16_t>& samples() const { return m_samples; }
    // Each sample divided by 32767 and clamped to [-1, 1].
    std::vector<float> floatSamples() const;

private:
    WavFile() = default;

    int m_formatTag = 0;
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_bitsPerSample = 0;
    std::vector<int16_t> m_samples;
};
