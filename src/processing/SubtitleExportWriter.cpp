/*
 * Turns transcript segments into SRT and WebVTT text. Both writers first pick the rows that have
 * something to show in the chosen language mode, then append each one to a single buffer as a time
 * line, an optional speaker and the text, with an empty line between cues. The functions for one
 * segment wrap it in a one-row source and run the same append functions. No state is kept between
 * calls: the buffer, the row and the source are handed down from step to step.
 */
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
    // The number comes from the place in the filtered list, not in the table: with three rows and
    // nothing to show in the second, the list is {0, 2} and the cues are numbered 1 and 2. Picking
    // the rows first also keeps separators from doubling where a row is left out.
    out.appendJoined(qsizetype(rows.size()), QLatin1StringView("\n\n"),
                     [&](qsizetype i) { appendSrtCue(out, i, source.rows().row(rows[size_t(i)]), source); });
    return out.take();
}

QByteArray SubtitleExportWriter::vtt(const ExportSource& source)
{
    ExportBuffer out(source.expectedBytes(cueBytes));
    // WebVTT needs this signature first, with an empty line before the first cue. A source without
    // cues still yields the header alone.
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
    // In the both mode either language is enough for a cue; a blank text counts as nothing even
    // when it holds spaces.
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

// Does not ask hasCue, so a segment with nothing to show still gets its number and time line. The
// index is taken as given; to agree with srt() it must count only the segments that get a cue.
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
    // Compared after both times were made writable: a segment from 5 s to 3 s becomes a cue from 5
    // s to 5 s.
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
    const SubtitleSpeakerStyle style = format == SubtitleCueText::Format::srt ? options.srtSpeakerStyle
                                                                               : options.vttSpeakerStyle;
    if (!options.showSpeakers)
        return appendLanguageText(out, row, source, format);
    const ExportSpeakerNames::Name speaker = source.speakerNames.name(source.rows(), row);
    if (style == SubtitleSpeakerStyle::nameLine) {
        appendNameLine(out, speaker, format);
        return appendLanguageText(out, row, source, format);
    }
    // A name before the text or in a voice span stays on one line; a blank name writes no speaker at all.
    const QString name = QString::fromUtf8(speaker.utf8).simplified();
    if (name.isEmpty())
        return appendLanguageText(out, row, source, format);
    // In WebVTT every style but the name line ends up as a voice span, so the choice between
    // brackets and a colon below concerns SRT only.
    if (format == SubtitleCueText::Format::vtt) {
        appendVoiceSpan(out, name, row, source);
        return;
    }
    const bool brackets = style == SubtitleSpeakerStyle::brackets;
    if (brackets)
        out.append('[');
    // The name has a SubtitleCueText of its own. The one made for the text then still counts its
    // line as the first and writes no line feed before it, which gives "[Ann] Hello" or "Ann:
    // Hello" on one line.
    SubtitleCueText(out, format).append(name);
    out.append(QLatin1StringView(brackets ? "] " : ": "));
    appendLanguageText(out, row, source, format);
}

// A voice's annotation ends at ">" and reads "&" as a character reference, so those two are escaped;
// "<" may stand as it is.
void SubtitleExportWriter::appendVoiceSpan(ExportBuffer& out, QString name, const SegmentExportTable::Row& row,
                                           const ExportSource& source)
{
    out.append(QLatin1StringView("<v "));
    // "&" has to be replaced first, or the "&" of a fresh "&gt;" would be escaped again. "A>B&C"
    // becomes "A&gt;B&amp;C".
    out.append(name.replace(u'&', QLatin1StringView("&amp;")).replace(u'>', QLatin1StringView("&gt;")));
    out.append('>');
    appendLanguageText(out, row, source, SubtitleCueText::Format::vtt);
    // Closed after the whole language text, so in the both mode the translation belongs to the
    // voice too.
    out.append(QLatin1StringView("</v>"));
}

void SubtitleExportWriter::appendNameLine(ExportBuffer& out, const ExportSpeakerNames::Name& speaker,
                                          SubtitleCueText::Format format)
{
    if (speaker.plain)
        out.appendUtf8(speaker.utf8);
    else
        SubtitleCueText(out, format).appendUtf8(speaker.utf8);
    // The line feed is written here because the text that follows starts a new SubtitleCueText,
    // which puts none before its first line.
    out.append(QLatin1StringView(":\n"));
}

void SubtitleExportWriter::appendLanguageText(ExportBuffer& out, const SegmentExportTable::Row& row,
                                              const ExportSource& source, SubtitleCueText::Format format)
{
    const SegmentExportTable& table = source.rows();
    const LanguageExportMode mode = source.options.languageExportMode;
    // One SubtitleCueText serves both languages, since it remembers whether a line was written:
    // "Hi" and "Salut" become two lines, while a blank text leaves the translation as the first
    // line with no empty line above it.
    SubtitleCueText text(out, format);
    if (mode == LanguageExportMode::translated)
        return text.appendUtf8(table.translation(row));
    text.appendUtf8(table.text(row));
    if (mode == LanguageExportMode::both)
        text.appendUtf8(table.translation(row));
}
