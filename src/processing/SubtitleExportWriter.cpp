#include "processing/SubtitleExportWriter.h"

#include "model/TranscribeSegment.h"
#include "processing/ExportSegmentText.h"
#include "processing/ExportTimeFormat.h"

#include <QStringList>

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
    return QString::number(index + 1) + '\n' + cueTime(segment.start()) + " --> " + cueTime(segment.end()) + '\n'
        + cueBody(segment, options);
}

// Only the times' commas become full stops; the text keeps its own.
QString SubtitleExportWriter::vttCue(const TranscribeSegment& segment, const ExportOptions& options)
{
    const QString start = cueTime(segment.start()).replace(',', '.');
    const QString end = cueTime(segment.end()).replace(',', '.');
    return start + " --> " + end + '\n' + cueBody(segment, options);
}

QString SubtitleExportWriter::cueTime(float seconds)
{
    return ExportTimeFormat::format(seconds, true, true);
}

QString SubtitleExportWriter::cueBody(const TranscribeSegment& segment, const ExportOptions& options)
{
    QString body;
    if (options.showSpeakers)
        body += ExportSegmentText::speakerName(segment) + ":\n";
    return body + ExportSegmentText::languageText(segment, options.languageExportMode);
}
