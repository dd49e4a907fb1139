/*
 * Holds one segment's text, time bounds and words as plain values.
 */
#pragma once

#include "engines/whispercpp/WhisperCppAsyncWord.h"

#include <QList>
#include <QString>

struct WhisperCppAsyncSegment {
    QString text;
    double start = 0;
    double end = 0;
    QList<WhisperCppAsyncWord> words;
};
