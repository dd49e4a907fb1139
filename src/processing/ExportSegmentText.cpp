/*
 * Gives the writers a usable string where a segment lacks a speaker or a translation, and appends
 * a table row's text in the chosen language mode, straight from the table's UTF-8.
 */
#include "processing/ExportSegmentText.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeSegment.h"
#include "processing/ExportBuffer.h"

const QString& ExportSegmentText::speakerName(const TranscribeSegment& segment)
{
    return speakerName(segment.speaker());
}

const QString& ExportSegmentText::speakerName(const SegmentSpeaker* speaker)
{
    static const QString unnamed = QStringLiteral("Speaker 1");
    return speaker ? speaker->name() : unnamed;
}

const QString& ExportSegmentText::translation(const TranscribeSegment& segment)
{
    // Static because a reference to it is returned and must stay valid after the call.
    static const QString none;
    const std::optional<QString>& translated = segment.translatedText();
    return translated ? *translated : none;
}

void ExportSegmentText::appendLanguageText(ExportBuffer& out, const SegmentExportTable& table,
                                           const SegmentExportTable::Row& row, LanguageExportMode mode)
{
    if (mode == LanguageExportMode::translated)
        return out.appendUtf8(table.translation(row));
    out.appendUtf8(table.text(row));
    // Without the hasTranslation test, an untranslated row would end in a stray line feed.
    if (mode == LanguageExportMode::both && row.hasTranslation) {
        out.append('\n');
        out.appendUtf8(table.translation(row));
    }
}
