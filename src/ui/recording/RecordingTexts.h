#pragma once

#include <QString>

// The texts both recording sheets derive from the recorder's state.
class RecordingTexts {
public:
    RecordingTexts() = delete;

    // Whole seconds as "HH:MM:SS"; hours are not capped.
    static QString timerText(double seconds);
    static QString statusText(bool isRecording, bool hasStopped, bool isFinishing = false);
    // The question of "Cancel Recording?": a running or kept recording is named as what is lost.
    static QString cancelMessage(bool isRecording, bool hasFile);
};
