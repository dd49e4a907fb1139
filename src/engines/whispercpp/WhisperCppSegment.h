#pragma once

#include "engines/whispercpp/WhisperCppWord.h"

#include <QList>
#include <QString>

#include <optional>

// One segment of whisper.cpp output with its cleaned text and its words in token order.
struct WhisperCppSegment {
    double start = 0;
    double end = 0;
    std::optional<QString> text;
    QList<WhisperCppWord> words;
};
