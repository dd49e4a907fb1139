#include "processing/SubtitleExportWriter.h"

#include "model/TranscribeSegment.h"
#include "processing/ExportSegmentText.h"
#include "processing/ExportTimeFormat.h"
#include "processing/SubtitleCueText.h"

#include <QStringList>

#include <algorithm>

QString SubtitleExportWriter::srt(const ExportSource& source)
{
    QStringList cues;
    cues.reserve(source.segments.size());
    for (qsizetype i = 0; i < source.segments.size(); ++i)
        cues.append(srtCue(i, *source.segments[i], source.options));
    return cues.join("\n\n");
}

QString SubtitleExportWriter::vtt(const ExportSource& source)
{
    QStringList cues;
    cues.reserve(source.segments.size());
    for (const TranscribeSegment* segment : source.segments)
        cues.append(vttCue(*segment, source.options));
    return "WEBVTT\n\n" + cues.join("\n\n");
}

QString SubtitleExportWriter::srtCue(qsizetype index, const TranscribeSegment& segment, const ExportOptions& options)
{
    const auto [start, end] = cueTimes(segment);
    return QString::number(index + 1) + '\n' + cueTime(start) + " --> " + cueTime(end) + '\n'
        + cueBody(segment, options, SubtitleCueText::srt);
}

// Only the times' commas become full stops; the text keeps its own.
QString SubtitleExportWriter::vttCue(const TranscribeSegment& segment, const ExportOptions& options)
{
    const auto [start, end] = cueTimes(segment);
    return cueTime(start).replace(',', '.') + " --> " + cueTime(end).replace(',', '.') + '\n'
        + cueBody(segment, options, SubtitleCueText::vtt);
}

// A time that is not finite is clamped, and a cue never ends before it starts.
std::pair<float, float> SubtitleExportWriter::cueTimes(const TranscribeSegment& segment)
{
    const float start = ExportTimeFormat::writableSeconds(segment.start());
    return {start, std::max(start, ExportTimeFormat::writableSeconds(segment.end()))};
}

QString SubtitleExportWriter::cueTime(float seconds)
{
    return ExportTimeFormat::format(seconds, true, true);
}

QString SubtitleExportWriter::cueBody(const TranscribeSegment& segment, const ExportOptions& options,
                                      QString (*cueText)(const QString&))
{
    QString body;
    if (options.showSpeakers)
        body += cueText(ExportSegmentText::speakerName(segment)) + ":\n";
    return body + cueText(ExportSegmentText::languageText(segment, options.languageExportMode));
}
