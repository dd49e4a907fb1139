#pragma once

#include "AppLogger.h"
#include "DiskBackedAudioSampleSource.h"
#include "Result.h"

#include <memory>
#include <string>

namespace marlowave {

// Builds a disk-backed sample source from any readable audio file, converted block by block to mono
// at a requested rate, so an hour-long recording is never held in memory.
class StreamingAudioSourceFactory {
public:
    static constexpr std::int64_t blockFrames = 16384;

    struct Made {
        std::shared_ptr<DiskBackedAudioSampleSource> source;
        double elapsedSeconds = 0;
    };

    StreamingAudioSourceFactory();

    // Failures are streamingAudio errors reading "Processing failed: …"; the temporary file never outlives them.
    Result<Made> makeDiskBackedSource(const std::string& path, int sampleRate) const;
    // The same, with the audio reader's and the file system's errors passed on unchanged.
    Result<Made> make(const std::string& path, int sampleRate) const;
    // $XDG_RUNTIME_DIR, or the cache folder's "Marlowave" folder (created private).
    static Result<std::string> privateFolder();
    // Removes the sample files of runs that were killed, in both folders a run may have used; returns how many.
    static int removeLeftovers();

private:
    AppLogger m_logger;
};

}
