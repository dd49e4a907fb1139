#pragma once

#include "AudioError.h"
#include "Result.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace audioio {

// An audio file open for reading (WAV, FLAC, Ogg, MP3, ...), read as interleaved 32-bit float frames.
class AudioFile {
public:
    static Result<AudioFile, AudioError> open(const std::string& path);

    double sampleRate() const { return m_sampleRate; }
    int channelCount() const { return m_channelCount; }
    std::int64_t frameCount() const { return m_frameCount; }
    std::int64_t position() const { return m_position; }

    bool seek(std::int64_t frame);
    // Reads up to `frames` frames into `out` (frames × channels floats); fewer only at the end of the file.
    Result<std::int64_t, AudioError> read(float* out, std::int64_t frames);

private:
    struct Closer {
        void operator()(SNDFILE* file) const;
    };
    AudioFile(SNDFILE* file, double sampleRate, int channelCount, std::int64_t frameCount);

    std::unique_ptr<SNDFILE, Closer> m_file;
    double m_sampleRate;
    int m_channelCount;
    std::int64_t m_frameCount;
    std::int64_t m_position = 0;
};

} // namespace audioio
