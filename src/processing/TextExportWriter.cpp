#include "processing/TextExportWriter.h"

#include "model/TranscribeSegment.h"
#include "processing/ExportSegmentText.h"
#include "processing/ExportTimeFormat.h"

#include <QStringList>

QString TextExportWriter::write(const ExportSource& source, TextExportMode mode)
{
    return source.title + "\n\n" + body(source, mode);
}

QString TextExportWriter::body(const ExportSource& source, TextExportMode mode)
{
    if (mode == TextExportMode::full)
        return runningText(source);
    QStringList blocks;
    blocks.reserve(source.segments.size());
    for (const TranscribeSegment* segment : source.segments)
        blocks.append(segmentTextBlock(*segment, source.options));
    return blocks.join("\n\n");
}

QString TextExportWriter::segmentTextBlock(const TranscribeSegment& segment, const ExportOptions& options)
{
    QString block;
    if (options.showSpeakers)
        block += ExportSegmentText::speakerName(segment) + ": \n";
    if (options.showTimestamps)
        block += ExportTimeFormat::format(segment.start(), false, options.showMilliseconds) + " - "
            + ExportTimeFormat::format(segment.end(), false, options.showMilliseconds) + '\n';
    return block + ExportSegmentText::languageText(segment, options.languageExportMode);
}

QString TextExportWriter::runningText(const ExportSource& source)
{
    QStringList texts;
    QStringList translations;
    for (const TranscribeSegment* segment : source.segments) {
        texts.append(segment->text());
        translations.append(ExportSegmentText::translation(*segment));
    }
    switch (source.options.languageExportMode) {
    case LanguageExportMode::original:
        return texts.join(' ');
    case LanguageExportMode::translated:
        return translations.join(' ');
    case LanguageExportMode::both:
        return texts.join(' ') + "\n\n\n" + translations.join(' ');
    }
    return texts.join(' ');
}
