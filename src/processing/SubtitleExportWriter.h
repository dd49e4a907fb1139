#pragma once

#include "processing/ExportSource.h"

class TranscribeSegment;

// SRT and WebVTT. Cue times always carry hours and milliseconds, whatever the options say: players and
// ffmpeg reject cues without them. The timestamp option plays no part; the speaker option does.
class SubtitleExportWriter {
public:
    static QString srt(const ExportSource& source);
    static QString vtt(const ExportSource& source);
    // The cue of the segment numbered index + 1.
    static QString srtCue(qsizetype index, const TranscribeSegment& segment, const ExportOptions& options);
    static QString vttCue(const TranscribeSegment& segment, const ExportOptions& options);

private:
    static QString cueTime(float seconds);
    static QString cueBody(const TranscribeSegment& segment, const ExportOptions& options);
};
