#pragma once

#include "model/LanguageExportMode.h"

#include <QString>

class ExportBuffer;
class TranscribeSegment;

// The pieces of one segment that every export format writes.
class ExportSegmentText {
public:
    // The speaker's name, "Speaker 1" when the segment has none.
    static const QString& speakerName(const TranscribeSegment& segment);
    // The translation, empty when there is none.
    static const QString& translation(const TranscribeSegment& segment);
    // The text, the translation, or the text followed by a line feed and the translation when there is one.
    static QString languageText(const TranscribeSegment& segment, LanguageExportMode mode);
    static void appendLanguageText(ExportBuffer& out, const TranscribeSegment& segment, LanguageExportMode mode);
};
