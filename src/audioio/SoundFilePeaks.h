#pragma once

#include "AudioError.h"
#include "Result.h"
#include "WaveformPeaks.h"

#include <optional>
#include <string>

namespace audioio {

// The peaks of a file the audio reader opens itself and seeks in without decoding (WAV, FLAC, Ogg), read
// in place at the file's own rate: no child process, no resampling, every channel's samples counted.
// Stretches are read side by side, each through its own handle on the file.
class SoundFilePeaks {
public:
    // Nothing for a file it does not read that way (a video, AAC, an MP3, whose stretches ffmpeg decodes
    // side by side faster).
    static std::optional<Result<WaveformPeaks, AudioError>> run(const std::string& path, int threads,
                                                                int peaksPerSecond);
};

} // namespace audioio
