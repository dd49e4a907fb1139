#pragma once

#include "engines/whispercpp/WhisperCppSegment.h"

#include <QList>
#include <QString>

#include <optional>

// A finished whisper.cpp transcription: the whole text, the detected language code and the segments.
struct WhisperCppResult {
    std::optional<QString> text;
    std::optional<QString> language;
    QList<WhisperCppSegment> segments;
};
