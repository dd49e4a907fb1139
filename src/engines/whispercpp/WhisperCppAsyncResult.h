/*
 * Holds a transcription as plain values; the language may be absent.
 */
#pragma once

#include "engines/whispercpp/WhisperCppAsyncSegment.h"

#include <QList>
#include <QString>

#include <optional>

struct WhisperCppAsyncResult {
    QString text;
    std::optional<QString> language;
    QList<WhisperCppAsyncSegment> segments;
};
