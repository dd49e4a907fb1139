#pragma once

#include "AudioError.h"
#include "PeakExtraction.h"
#include "Result.h"
#include "WaveformPeaks.h"

#include <string>

namespace audioio {

// A job's peaks, kept in one file: read when it is whole and made from this very media file as it is
// now, otherwise (missing, damaged, stale, another file's) computed again and written over it.
class WaveformCache {
public:
    struct Loaded {
        WaveformPeaks peaks;
        // Why the cache was not used and the peaks were computed; empty when it was used.
        std::string remadeBecause;
        // Why the peaks could not be kept; they are still shown.
        std::string writeProblem;
    };

    static Result<Loaded, AudioError> load(const std::string& cachePath, const PeakExtraction::Request& request);
};

} // namespace audioio
