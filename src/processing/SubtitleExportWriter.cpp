#include "processing/SubtitleExportWriter.h"

#include "processing/ExportBuffer.h"
#include "processing/ExportTimeFormat.h"

#include <algorithm>

namespace {

// Number, time line and speaker line of a cue.
constexpr qsizetype cueBytes = 80;

} // namespace

QByteArray SubtitleExportWriter::srt(const ExportSource& source)
{
    ExportBuffer out(source.expectedBytes(cueBytes));
    const std::vector<qsizetype> rows = cueRows(source);
    out.appendJoined(qsizetype(rows.size()), QLatin1StringView("\n\n"),
                     [&](qsizetype i) { appendSrtCue(out, i, source.rows().row(rows[size_t(i)]), source); });
    return out.take();
}

QByteArray SubtitleExportWriter::vtt(const ExportSource& source)
{
    ExportBuffer out(source.expectedBytes(cueBytes));
    out.append(QLatin1StringView("WEBVTT\n\n"));
    const std::vector<qsizetype> rows = cueRows(source);
    out.appendJoined(qsizetype(rows.size()), QLatin1StringView("\n\n"),
                     [&](qsizetype i) { appendVttCue(out, source.rows().row(rows[size_t(i)]), source); });
    return out.take();
}

bool SubtitleExportWriter::hasCue(const TranscribeSegment& segment, const ExportOptions& options)
{
    const ExportSource source = single(segment, options);
    return hasCue(source.rows(), source.rows().row(0), options.languageExportMode);
}

bool SubtitleExportWriter::hasCue(const SegmentExportTable& table, const SegmentExportTable::Row& row,
                                  LanguageExportMode mode)
{
    const bool hasTranslation = !SubtitleCueText::isBlankUtf8(table.translation(row));
    if (mode == LanguageExportMode::translated)
        return hasTranslation;
    return !SubtitleCueText::isBlankUtf8(table.text(row)) || (mode == LanguageExportMode::both && hasTranslation);
}

std::vector<qsizetype> SubtitleExportWriter::cueRows(const ExportSource& source)
{
    const SegmentExportTable& table = source.rows();
    std::vector<qsizetype> rows;
    rows.reserve(size_t(table.size()));
    for (qsizetype i = 0; i < table.size(); ++i) {
        if (hasCue(table, table.row(i), source.options.languageExportMode))
            rows.push_back(i);
    }
    return rows;
}

QString SubtitleExportWriter::srtCue(qsizetype index, const TranscribeSegment& segment, const ExportOptions& options)
{
    const ExportSource source = single(segment, options);
    ExportBuffer out(source.expectedBytes(cueBytes));
    appendSrtCue(out, index, source.rows().row(0), source);
    return QString::fromUtf8(out.take());
}

QString SubtitleExportWriter::vttCue(const TranscribeSegment& segment, const ExportOptions& options)
{
    const ExportSource source = single(segment, options);
    ExportBuffer out(source.expectedBytes(cueBytes));
    appendVttCue(out, source.rows().row(0), source);
    return QString::fromUtf8(out.take());
}

ExportSource SubtitleExportWriter::single(const TranscribeSegment& segment, const ExportOptions& options)
{
    auto table = std::make_shared<SegmentExportTable>();
    table->append(segment);
    return ExportSource({}, std::move(table), options);
}

void SubtitleExportWriter::appendSrtCue(ExportBuffer& out, qsizetype index, const SegmentExportTable::Row& row,
                                        const ExportSource& source)
{
    out.appendNumber(index + 1);
    out.append('\n');
    appendCueTimes(out, row, ',');
    appendCueBody(out, row, source, SubtitleCueText::Format::srt);
}

// Only the times' commas become full stops; the text keeps its own.
void SubtitleExportWriter::appendVttCue(ExportBuffer& out, const SegmentExportTable::Row& row,
                                        const ExportSource& source)
{
    appendCueTimes(out, row, '.');
    appendCueBody(out, row, source, SubtitleCueText::Format::vtt);
}

void SubtitleExportWriter::appendCueTimes(ExportBuffer& out, const SegmentExportTable::Row& row,
                                          char millisecondsSeparator)
{
    const float start = ExportTimeFormat::writableSeconds(row.start);
    const float end = std::max(start, ExportTimeFormat::writableSeconds(row.end));
    out.appendTime(start, true, true, millisecondsSeparator);
    out.append(QLatin1StringView(" --> "));
    out.appendTime(end, true, true, millisecondsSeparator);
    out.append('\n');
}

void SubtitleExportWriter::appendCueBody(ExportBuffer& out, const SegmentExportTable::Row& row,
                                         const ExportSource& source, SubtitleCueText::Format format)
{
    const ExportOptions& options = source.options;
    const SegmentExportTable& table = source.rows();
    if (options.showSpeakers) {
        const ExportSpeakerNames::Name speaker = source.speakerNames.name(table, row);
        if (speaker.plain)
            out.appendUtf8(speaker.utf8);
        else
            SubtitleCueText(out, format).appendUtf8(speaker.utf8);
        out.append(QLatin1StringView(":\n"));
    }
    SubtitleCueText text(out, format);
    if (options.languageExportMode == LanguageExportMode::translated) {
        text.appendUtf8(table.translation(row));
        return;
    }
    text.appendUtf8(table.text(row));
    if (options.languageExportMode == LanguageExportMode::both)
        text.appendUtf8(table.translation(row));
}
