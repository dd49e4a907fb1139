#pragma once

#include "engines/whispercpp/WhisperCppPendingWord.h"

#include <QList>
#include <QString>

// A segment the segmenter has closed, ready to become a stored segment with its words.
struct WhisperCppClosedSegment {
    QString text;
    float start = 0;
    float end = 0;
    float duration = 0;
    qint64 position = 0;
    QList<WhisperCppPendingWord> words;
};
