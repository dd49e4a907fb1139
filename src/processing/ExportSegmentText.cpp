#include "processing/ExportSegmentText.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeSegment.h"

QString ExportSegmentText::speakerName(const TranscribeSegment& segment)
{
    const SegmentSpeaker* speaker = segment.speaker();
    return speaker ? speaker->name() : QStringLiteral("Speaker 1");
}

QString ExportSegmentText::translation(const TranscribeSegment& segment)
{
    return segment.translatedText().value_or(QString());
}

QString ExportSegmentText::languageText(const TranscribeSegment& segment, LanguageExportMode mode)
{
    switch (mode) {
    case LanguageExportMode::original:
        return segment.text();
    case LanguageExportMode::translated:
        return translation(segment);
    case LanguageExportMode::both:
        if (const std::optional<QString> translated = segment.translatedText())
            return segment.text() + '\n' + *translated;
        return segment.text();
    }
    return segment.text();
}
