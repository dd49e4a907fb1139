#include "processing/TextExportWriter.h"

#include "processing/ExportBuffer.h"
#include "processing/ExportSegmentText.h"

namespace {

// Speaker and time lines of a block.
constexpr qsizetype blockLineBytes = 64;

// The segments' texts, or their translations (empty where there is none), joined by one space.
void appendJoined(ExportBuffer& out, const ExportSource& source, bool translations)
{
    const SegmentExportTable& table = source.rows();
    out.appendJoined(table.size(), QLatin1StringView(" "), [&](qsizetype i) {
        const SegmentExportTable::Row& row = table.row(i);
        out.appendUtf8(translations ? table.translation(row) : table.text(row));
    });
}

} // namespace

QByteArray TextExportWriter::write(const ExportSource& source, TextExportMode mode)
{
    ExportBuffer out(source.expectedBytes(blockLineBytes));
    out.append(source.title);
    out.append(QLatin1StringView("\n\n"));
    appendBody(out, source, mode);
    return out.take();
}

QByteArray TextExportWriter::body(const ExportSource& source, TextExportMode mode)
{
    ExportBuffer out(source.expectedBytes(blockLineBytes));
    appendBody(out, source, mode);
    return out.take();
}

void TextExportWriter::appendBody(ExportBuffer& out, const ExportSource& source, TextExportMode mode)
{
    if (mode == TextExportMode::full)
        return appendRunningText(out, source);
    const SegmentExportTable& table = source.rows();
    out.appendJoined(table.size(), QLatin1StringView("\n\n"),
                     [&](qsizetype i) { appendSegmentTextBlock(out, table.row(i), source, QLatin1StringView(": \n")); });
}

void TextExportWriter::appendSegmentTextBlock(ExportBuffer& out, const SegmentExportTable::Row& row,
                                              const ExportSource& source, QLatin1StringView speakerEnd)
{
    const ExportOptions& options = source.options;
    if (options.showSpeakers) {
        out.appendUtf8(source.speakerNames.name(source.rows(), row).utf8);
        out.append(speakerEnd);
    }
    if (options.showTimestamps) {
        out.appendTime(row.start, false, options.showMilliseconds);
        out.append(QLatin1StringView(" - "));
        out.appendTime(row.end, false, options.showMilliseconds);
        out.append('\n');
    }
    ExportSegmentText::appendLanguageText(out, source.rows(), row, options.languageExportMode);
}

void TextExportWriter::appendRunningText(ExportBuffer& out, const ExportSource& source)
{
    switch (source.options.languageExportMode) {
    case LanguageExportMode::original:
        return appendJoined(out, source, false);
    case LanguageExportMode::translated:
        return appendJoined(out, source, true);
    case LanguageExportMode::both:
        appendJoined(out, source, false);
        out.append(QLatin1StringView("\n\n\n"));
        return appendJoined(out, source, true);
    }
}
