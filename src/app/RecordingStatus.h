#pragma once

#include <QString>

#include <optional>

// What the tray shows of the two recorders. A recorder that does not exist has no value.
struct RecordingStatus {
    struct AppAudio {
        bool isRecording = false;
        // The recorded application's name; empty when none is selected.
        QString applicationName;
        bool operator==(const AppAudio&) const = default;
    };

    std::optional<bool> micRecording;
    std::optional<AppAudio> appAudio;
    // Live text runs in a recording, so its captions can be shown.
    bool liveText = false;
    // Whether dictation types into other applications now; no value where the program has no dictation.
    std::optional<bool> dictating;

    bool isRecording() const { return micRecording.value_or(false) || (appAudio && appAudio->isRecording); }
    bool operator==(const RecordingStatus&) const = default;
};
