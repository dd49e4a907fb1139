#pragma once

#include "AudioError.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace audioio {

// Decodes the first audio track of a media file with the ffmpeg tool into mono 16-bit samples at a
// fixed rate, handed over block by block as they arrive; the tool runs as a child process with an
// argument list, its standard error kept for the reason of a failure.
class FFmpegPcmStream {
public:
    using Samples = std::function<void(const std::int16_t* samples, std::size_t count)>;

    struct Range {
        double startSeconds = 0;
        // Until the end when absent.
        std::optional<double> seconds;
    };

    // Nothing on success; the failure otherwise ("The media has no audio track." for a file without one).
    static std::optional<AudioError> run(const std::string& ffmpegPath, const std::string& mediaPath, int sampleRate,
                                         const Range& range, const Samples& samples);
};

} // namespace audioio
