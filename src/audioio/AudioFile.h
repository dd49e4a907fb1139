#pragma once

#include "AudioError.h"
#include "Result.h"

#include <mlrt/RegularFile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace audioio {

// An audio file open for reading (WAV, FLAC, Ogg, MP3, ...), read as interleaved 32-bit float frames.
// Only a regular file is opened, so a named pipe or a device never blocks a reader.
class AudioFile {
public:
    // Below this a few kilobytes would stand for hours of audio, and every reader's buffers with them.
    static constexpr int minimumSampleRate = 1000;

    static Result<AudioFile, AudioError> open(const std::string& path);
    // Why audio at this rate is not read, or nothing.
    static std::optional<std::string> sampleRateProblem(double rate);

    double sampleRate() const { return m_sampleRate; }
    int channelCount() const { return m_channelCount; }
    std::int64_t frameCount() const { return m_frameCount; }
    // An MPEG stream finds a place far into it only by decoding up to there.
    bool seeksByDecoding() const { return m_seeksByDecoding; }
    std::int64_t position() const { return m_position; }

    bool seek(std::int64_t frame);
    // Reads up to `frames` frames into `out` (frames × channels floats); fewer only at the end of the file.
    Result<std::int64_t, AudioError> read(float* out, std::int64_t frames);

private:
    struct Closer {
        void operator()(SNDFILE* file) const;
    };
    AudioFile(mlrt::RegularFile input, SNDFILE* file, double sampleRate, int channelCount, std::int64_t frameCount);

    // libsndfile reads through this descriptor and leaves it to be closed after it.
    mlrt::RegularFile m_input;
    std::unique_ptr<SNDFILE, Closer> m_file;
    double m_sampleRate;
    int m_channelCount;
    std::int64_t m_frameCount;
    bool m_seeksByDecoding = false;
    std::int64_t m_position = 0;
};

} // namespace audioio
