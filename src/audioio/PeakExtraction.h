#pragma once

#include "AudioError.h"
#include "Result.h"
#include "WaveformPeaks.h"

#include <optional>
#include <string>

namespace audioio {

// Computes a media file's waveform peaks: a file the audio reader seeks in cheaply is read in place
// (SoundFilePeaks); any other (a video, AAC, MP3) is decoded with ffmpeg. With the duration known, the file is cut into
// `threads` stretches decoded side by side, each into its own buckets; without it, in one pass.
class PeakExtraction {
public:
    // Samples a second decoded for the peaks: speech's range, at a fraction of the decoding's cost.
    static constexpr int decodeRate = 8000;

    struct Request {
        std::string ffmpegPath;
        std::string mediaPath;
        std::optional<double> durationSeconds;
        int threads = 4;
        int peaksPerSecond = WaveformPeaks::defaultPeaksPerSecond;
    };

    static Result<WaveformPeaks, AudioError> run(const Request& request);
};

} // namespace audioio
