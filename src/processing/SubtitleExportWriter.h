#pragma once

#include "processing/ExportSource.h"

#include <utility>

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
    static std::pair<float, float> cueTimes(const TranscribeSegment& segment);
    static QString cueTime(float seconds);
    // The speaker line and the language text, each made safe by cueText.
    static QString cueBody(const TranscribeSegment& segment, const ExportOptions& options,
                           QString (*cueText)(const QString&));
};
