#include "processing/MarkdownExportWriter.h"

#include "processing/ExportBuffer.h"
#include "processing/ExportSegmentText.h"

namespace {

// Speaker, time span and line feeds of a segment.
constexpr qsizetype segmentBytes = 96;

} // namespace

// Under "Both Languages" the text keeps its line feed even without a translation. The whole is trimmed:
// it starts with the heading, so only its end can hold white space.
QByteArray MarkdownExportWriter::write(const ExportSource& source)
{
    const ExportOptions& options = source.options;
    ExportBuffer out(source.expectedBytes(segmentBytes));
    out.append(QLatin1StringView("### "));
    out.append(source.title);
    out.append(QLatin1StringView("\n\n"));
    const SegmentExportTable& table = source.rows();
    for (const SegmentExportTable::Row& row : table.rows()) {
        if (options.showSpeakers) {
            out.append(QLatin1StringView("**"));
            out.appendUtf8(source.speakerNames.name(table, row).utf8);
            out.append(QLatin1StringView("**\n"));
        }
        if (options.showTimestamps) {
            out.append(QLatin1StringView("<span style=\"color:gray\">"));
            out.appendTime(row.start, false, options.showMilliseconds);
            out.append(QLatin1StringView(" - "));
            out.appendTime(row.end, false, options.showMilliseconds);
            out.append(QLatin1StringView("</span>\n"));
        }
        out.append('\n');
        if (options.languageExportMode == LanguageExportMode::both) {
            out.appendUtf8(table.text(row));
            out.append('\n');
            out.appendUtf8(table.translation(row));
        } else {
            ExportSegmentText::appendLanguageText(out, table, row, options.languageExportMode);
        }
        out.append(QLatin1StringView("\n\n"));
    }
    out.trimTrailingSpace();
    return out.take();
}
