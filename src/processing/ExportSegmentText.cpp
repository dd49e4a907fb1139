#include "processing/ExportSegmentText.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeSegment.h"
#include "processing/ExportBuffer.h"

const QString& ExportSegmentText::speakerName(const TranscribeSegment& segment)
{
    static const QString unnamed = QStringLiteral("Speaker 1");
    const SegmentSpeaker* speaker = segment.speaker();
    return speaker ? speaker->name() : unnamed;
}

const QString& ExportSegmentText::translation(const TranscribeSegment& segment)
{
    static const QString none;
    const std::optional<QString>& translated = segment.translatedText();
    return translated ? *translated : none;
}

QString ExportSegmentText::languageText(const TranscribeSegment& segment, LanguageExportMode mode)
{
    ExportBuffer out(segment.text().size() + translation(segment).size() + 1);
    appendLanguageText(out, segment, mode);
    return QString::fromUtf8(out.take());
}

void ExportSegmentText::appendLanguageText(ExportBuffer& out, const TranscribeSegment& segment, LanguageExportMode mode)
{
    const SegmentTextUtf8& utf8 = segment.utf8();
    if (mode == LanguageExportMode::translated)
        return out.appendUtf8(utf8.translation());
    out.appendUtf8(utf8.text());
    if (mode == LanguageExportMode::both && segment.translatedText()) {
        out.append('\n');
        out.appendUtf8(utf8.translation());
    }
}
