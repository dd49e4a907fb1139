#pragma once

#include "model/Scheduler.h"
#include "pipeline/AudioConversion.h"

#include <QPointer>

#include <functional>
#include <optional>

// Chooses the converter: ffmpeg when a working one is found (checked once and remembered),
// otherwise the platform media reader. A failed ffmpeg run is reported, never retried with the other.
class AudioConverter {
public:
    using Locate = std::function<QString()>;

    // The scheduler times the media reader's watchdog.
    explicit AudioConverter(Locate locateFFmpeg, Scheduler& scheduler = Scheduler::system());

    bool checkFFmpegSupport();
    // Starts converting input to a 16 kHz mono 16-bit PCM WAV at output (replaced when it exists).
    // Must be called on a thread with an event loop; the returned handle may be used to cancel.
    QPointer<AudioConversion> convertToWav(const QString& input, const QString& output,
                                           AudioConversion::Progress progress,
                                           AudioConversion::Completion completion);

private:
    Locate m_locateFFmpeg;
    Scheduler& m_scheduler;
    std::optional<bool> m_ffmpegSupported;
};
