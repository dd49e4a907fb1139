#pragma once

#include "processing/ExportSource.h"
#include "processing/SubtitleCueText.h"

#include <QByteArray>

class ExportBuffer;
class TranscribeSegment;

// SRT and WebVTT. Cue times always carry hours and milliseconds, whatever the options say: players and
// ffmpeg reject cues without them. The timestamp option plays no part; the speaker option does.
class SubtitleExportWriter {
public:
    static QByteArray srt(const ExportSource& source);
    static QByteArray vtt(const ExportSource& source);
    // The cue of the segment numbered index + 1.
    static QString srtCue(qsizetype index, const TranscribeSegment& segment, const ExportOptions& options);
    static QString vttCue(const TranscribeSegment& segment, const ExportOptions& options);

private:
    static ExportSource single(const TranscribeSegment& segment, const ExportOptions& options);
    static void appendSrtCue(ExportBuffer& out, qsizetype index, const SegmentExportTable::Row& row,
                             const ExportSource& source);
    static void appendVttCue(ExportBuffer& out, const SegmentExportTable::Row& row, const ExportSource& source);
    // Start and end; a time that is not finite is clamped, and a cue never ends before it starts.
    static void appendCueTimes(ExportBuffer& out, const SegmentExportTable::Row& row, char millisecondsSeparator);
    // The speaker line and the language text, each made safe for the format's readers.
    static void appendCueBody(ExportBuffer& out, const SegmentExportTable::Row& row, const ExportSource& source,
                              SubtitleCueText::Format format);
};
