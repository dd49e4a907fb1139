#pragma once

#include "model/LanguageExportMode.h"
#include "model/SegmentExportTable.h"

#include <QString>

class ExportBuffer;
class SegmentSpeaker;
class TranscribeSegment;

// The pieces of one segment that every export format writes.
class ExportSegmentText {
public:
    // The speaker's name, "Speaker 1" when the segment has none.
    static const QString& speakerName(const TranscribeSegment& segment);
    static const QString& speakerName(const SegmentSpeaker* speaker);
    // The translation, empty when there is none.
    static const QString& translation(const TranscribeSegment& segment);
    // The text, the translation, or the text followed by a line feed and the translation when there is one.
    static void appendLanguageText(ExportBuffer& out, const SegmentExportTable& table,
                                   const SegmentExportTable::Row& row, LanguageExportMode mode);
};
