#pragma once

#include <QString>

// A word whisper.cpp delivered that is not yet part of a closed segment (and not yet stored).
struct WhisperCppPendingWord {
    QString id;
    QString word;
    float start = 0;
    float end = 0;
    float probability = 0;
    qint64 position = 0;
};
