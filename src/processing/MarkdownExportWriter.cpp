#include "processing/MarkdownExportWriter.h"

#include "model/TranscribeSegment.h"
#include "processing/ExportSegmentText.h"
#include "processing/ExportTimeFormat.h"

namespace {

// Under "Both Languages" the text keeps its line feed even without a translation.
QString markdownLanguageText(const TranscribeSegment& segment, LanguageExportMode mode)
{
    if (mode != LanguageExportMode::both)
        return ExportSegmentText::languageText(segment, mode);
    return segment.text() + '\n' + segment.translatedText().value_or(QString());
}

} // namespace

QString MarkdownExportWriter::write(const ExportSource& source)
{
    const ExportOptions& options = source.options;
    QString markdown = "### " + source.title + "\n\n";
    for (const TranscribeSegment* segment : source.segments) {
        if (options.showSpeakers)
            markdown += "**" + ExportSegmentText::speakerName(*segment) + "**\n";
        if (options.showTimestamps)
            markdown += "<span style=\"color:gray\">"
                + ExportTimeFormat::format(segment->start(), false, options.showMilliseconds) + " - "
                + ExportTimeFormat::format(segment->end(), false, options.showMilliseconds) + "</span>\n";
        markdown += '\n' + markdownLanguageText(*segment, options.languageExportMode) + "\n\n";
    }
    return markdown.trimmed();
}
