/*
 * Writes the segments of an export as CSV text in one buffer: a header, then one row per segment.
 * The header and the rows test the same options in the same order, so a column added or moved in
 * one must be changed in the other too. Fields go through one of three helpers, depending on
 * whether they are quoted always, when needed, or for their decimal comma.
 */
#include "processing/CsvExportWriter.h"

#include "processing/AsciiScan.h"
#include "processing/ExportBuffer.h"

namespace {

// Number, times, speaker and quotes of a row.
constexpr qsizetype rowBytes = 64;

// The replacement for a quote inside a quoted field, and an empty view for other characters. The
// text say "hi" thus becomes "say ""hi""" in the file.
QLatin1StringView doubledQuote(QChar c)
{
    return c == '"' ? QLatin1StringView("\"\"") : QLatin1StringView();
}

} // namespace

QByteArray CsvExportWriter::write(const ExportSource& source)
{
    ExportBuffer out(source.expectedBytes(rowBytes));
    appendHeader(out, source.options);
    const SegmentExportTable& table = source.rows();
    for (qsizetype i = 0; i < table.size(); ++i)
        appendRow(out, i, table.row(i), source);
    return out.take();
}

// Under "Translated Language" the one text column holds the translation and is named for it.
void CsvExportWriter::appendHeader(ExportBuffer& out, const ExportOptions& options)
{
    out.append(QLatin1StringView("ID"));
    // With timestamps, speakers and both languages the header reads
    // ID,Start,End,Speaker,Text,Translated Text.
    if (options.showTimestamps)
        out.append(QLatin1StringView(",Start,End"));
    if (options.showSpeakers)
        out.append(QLatin1StringView(",Speaker"));
    switch (options.languageExportMode) {
    case LanguageExportMode::original: out.append(QLatin1StringView(",Text\n")); break;
    case LanguageExportMode::translated: out.append(QLatin1StringView(",Translated Text\n")); break;
    case LanguageExportMode::both: out.append(QLatin1StringView(",Text,Translated Text\n")); break;
    }
}

void CsvExportWriter::appendRow(ExportBuffer& out, qsizetype index, const SegmentExportTable::Row& row,
                                const ExportSource& source)
{
    const ExportOptions& options = source.options;
    // The ID is the position in the table counted from 1, so row 0 is written as 1.
    out.appendNumber(index + 1);
    out.append(',');
    if (options.showTimestamps) {
        appendTimeField(out, row.start, options.showMilliseconds);
        out.append(',');
        appendTimeField(out, row.end, options.showMilliseconds);
        out.append(',');
    }
    if (options.showSpeakers) {
        const ExportSpeakerNames::Name speaker = source.speakerNames.name(source.rows(), row);
        // A name marked plain is copied without the search for separators that appendField makes.
        if (speaker.plain)
            out.appendUtf8(speaker.utf8);
        else
            appendField(out, speaker.utf8);
        out.append(',');
    }
    const SegmentExportTable& table = source.rows();
    switch (options.languageExportMode) {
    case LanguageExportMode::original:
        appendQuotedField(out, table.text(row));
        break;
    case LanguageExportMode::translated:
        appendQuotedField(out, table.translation(row));
        break;
    case LanguageExportMode::both:
        appendQuotedField(out, table.text(row));
        out.append(',');
        appendQuotedField(out, table.translation(row));
        break;
    }
    out.append('\n');
}

void CsvExportWriter::appendQuotedField(ExportBuffer& out, QByteArrayView utf8)
{
    // The quotes are written for empty text too, so a missing translation appears as "" and the
    // row keeps its column count.
    out.append('"');
    out.appendEscapedUtf8<false, '"'>(utf8, [](QChar c) { return doubledQuote(c); });
    out.append('"');
}

void CsvExportWriter::appendField(ExportBuffer& out, QByteArrayView utf8)
{
    // Control bytes are not searched for as a group, so both line break bytes are listed. A
    // speaker "Smith, Ann" gets quotes and "Ann" does not.
    if (AsciiScan::hasSpecialByte<false, ',', '"', '\n', '\r'>(utf8))
        appendQuotedField(out, utf8);
    else
        out.appendUtf8(utf8);
}

// A time holds a comma only with milliseconds.
void CsvExportWriter::appendTimeField(ExportBuffer& out, float seconds, bool withMilliseconds)
{
    if (withMilliseconds)
        out.append('"');
    out.appendTime(seconds, false, withMilliseconds);
    if (withMilliseconds)
        out.append('"');
}
