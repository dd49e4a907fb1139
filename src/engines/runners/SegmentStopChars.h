#pragma once

#include <QString>

// The characters that end a transcript segment: sentence and clause marks, full-width ones included.
// The comma and the colon count.
struct SegmentStopChars {
    static bool contains(QChar character);
    // Whether the text, trimmed of white space, ends with one of them.
    static bool endsTrimmedText(const QString& text);
};
