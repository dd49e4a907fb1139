#include "processing/SubtitleExportWriter.h"

#include "model/TranscribeSegment.h"
#include "processing/ExportBuffer.h"
#include "processing/ExportSegmentText.h"
#include "processing/ExportTimeFormat.h"

#include <algorithm>

namespace {

// Number, time line and speaker line of a cue.
constexpr qsizetype cueBytes = 80;

} // namespace

QByteArray SubtitleExportWriter::srt(const ExportSource& source)
{
    ExportBuffer out(source.expectedBytes(cueBytes));
    out.appendJoined(source.segments.size(), QLatin1StringView("\n\n"),
                     [&](qsizetype i) {
        source.prefetchAfter(i);
        appendSrtCue(out, i, *source.segments[i], source);
    });
    return out.take();
}

QByteArray SubtitleExportWriter::vtt(const ExportSource& source)
{
    ExportBuffer out(source.expectedBytes(cueBytes));
    out.append(QLatin1StringView("WEBVTT\n\n"));
    out.appendJoined(source.segments.size(), QLatin1StringView("\n\n"),
                     [&](qsizetype i) {
        source.prefetchAfter(i);
        appendVttCue(out, *source.segments[i], source);
    });
    return out.take();
}

QString SubtitleExportWriter::srtCue(qsizetype index, const TranscribeSegment& segment, const ExportOptions& options)
{
    ExportBuffer out(cueBytes + segment.text().size());
    appendSrtCue(out, index, segment, ExportSource{{}, {}, options});
    return QString::fromUtf8(out.take());
}

QString SubtitleExportWriter::vttCue(const TranscribeSegment& segment, const ExportOptions& options)
{
    ExportBuffer out(cueBytes + segment.text().size());
    appendVttCue(out, segment, ExportSource{{}, {}, options});
    return QString::fromUtf8(out.take());
}

void SubtitleExportWriter::appendSrtCue(ExportBuffer& out, qsizetype index, const TranscribeSegment& segment,
                                        const ExportSource& source)
{
    out.appendNumber(index + 1);
    out.append('\n');
    appendCueTimes(out, segment, ',');
    appendCueBody(out, segment, source, SubtitleCueText::Format::srt);
}

// Only the times' commas become full stops; the text keeps its own.
void SubtitleExportWriter::appendVttCue(ExportBuffer& out, const TranscribeSegment& segment,
                                        const ExportSource& source)
{
    appendCueTimes(out, segment, '.');
    appendCueBody(out, segment, source, SubtitleCueText::Format::vtt);
}

void SubtitleExportWriter::appendCueTimes(ExportBuffer& out, const TranscribeSegment& segment,
                                          char millisecondsSeparator)
{
    const float start = ExportTimeFormat::writableSeconds(segment.start());
    const float end = std::max(start, ExportTimeFormat::writableSeconds(segment.end()));
    out.appendTime(start, true, true, millisecondsSeparator);
    out.append(QLatin1StringView(" --> "));
    out.appendTime(end, true, true, millisecondsSeparator);
    out.append('\n');
}

void SubtitleExportWriter::appendCueBody(ExportBuffer& out, const TranscribeSegment& segment,
                                         const ExportSource& source, SubtitleCueText::Format format)
{
    const ExportOptions& options = source.options;
    if (options.showSpeakers) {
        const ExportSpeakerNames::Name speaker = source.speakerNames.name(segment);
        if (speaker.plain)
            out.appendUtf8(speaker.utf8);
        else
            SubtitleCueText(out, format).append(ExportSegmentText::speakerName(segment), speaker.utf8);
        out.append(QLatin1StringView(":\n"));
    }
    SubtitleCueText text(out, format);
    const SegmentTextUtf8& utf8 = segment.utf8();
    if (options.languageExportMode == LanguageExportMode::translated) {
        text.append(ExportSegmentText::translation(segment), utf8.translation());
        return;
    }
    text.append(segment.text(), utf8.text());
    if (options.languageExportMode == LanguageExportMode::both)
        text.append(ExportSegmentText::translation(segment), utf8.translation());
}
