#pragma once

#include "model/Scheduler.h"
#include "pipeline/AudioConversion.h"

#include <QPointer>

#include <functional>
#include <future>

// Chooses the converter: ffmpeg when a working one is found (checked once and remembered),
// otherwise the platform media reader. A failed ffmpeg run is reported, never retried with the other.
class AudioConverter {
public:
    using Locate = std::function<QString()>;

    // The scheduler times the media reader's watchdog.
    explicit AudioConverter(Locate locateFFmpeg, Scheduler& scheduler = Scheduler::system());

    // Starts the check on a worker thread, so a conversion started later finds the answer ready instead
    // of waiting for ffmpeg to start. Does nothing once a check has begun.
    void checkFFmpegSupportInBackground();
    // The remembered answer; waits for a check under way, or runs one here when none has begun.
    bool checkFFmpegSupport();
    // Starts converting input to a 16 kHz mono 16-bit PCM WAV at output (replaced when it exists).
    // Must be called on a thread with an event loop; the returned handle may be used to cancel.
    QPointer<AudioConversion> convertToWav(const QString& input, const QString& output,
                                           AudioConversion::Progress progress,
                                           AudioConversion::Completion completion);

private:
    Locate m_locateFFmpeg;
    Scheduler& m_scheduler;
    std::shared_future<bool> m_ffmpegSupported; // not valid until a check has begun
};
