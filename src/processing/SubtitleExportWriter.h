#pragma once

#include "processing/ExportSource.h"
#include "processing/SubtitleCueText.h"

#include <QByteArray>

#include <vector>

class ExportBuffer;
class TranscribeSegment;

// SRT and WebVTT. Cue times always carry hours and milliseconds, whatever the options say: players and
// ffmpeg reject cues without them. The timestamp option plays no part; the speaker option and its style do.
// A segment with no text to show in the chosen language mode gets no cue, since players and ffmpeg drop
// empty cues; SRT numbers the cues that are written.
class SubtitleExportWriter {
public:
    static QByteArray srt(const ExportSource& source);
    static QByteArray vtt(const ExportSource& source);
    // Whether the segment gets a cue.
    static bool hasCue(const TranscribeSegment& segment, const ExportOptions& options);
    // The cue of the segment numbered index + 1.
    static QString srtCue(qsizetype index, const TranscribeSegment& segment, const ExportOptions& options);
    static QString vttCue(const TranscribeSegment& segment, const ExportOptions& options);

private:
    static bool hasCue(const SegmentExportTable& table, const SegmentExportTable::Row& row, LanguageExportMode mode);
    // The rows that get a cue, in order.
    static std::vector<qsizetype> cueRows(const ExportSource& source);
    static ExportSource single(const TranscribeSegment& segment, const ExportOptions& options);
    static void appendSrtCue(ExportBuffer& out, qsizetype index, const SegmentExportTable::Row& row,
                             const ExportSource& source);
    static void appendVttCue(ExportBuffer& out, const SegmentExportTable::Row& row, const ExportSource& source);
    // Start and end; a time that is not finite is clamped, and a cue never ends before it starts.
    static void appendCueTimes(ExportBuffer& out, const SegmentExportTable::Row& row, char millisecondsSeparator);
    // The speaker in the format's chosen style and the language text, each made safe for the format's readers.
    static void appendCueBody(ExportBuffer& out, const SegmentExportTable::Row& row, const ExportSource& source,
                              SubtitleCueText::Format format);
    static void appendVoiceSpan(ExportBuffer& out, QString name, const SegmentExportTable::Row& row,
                                const ExportSource& source);
    static void appendNameLine(ExportBuffer& out, const ExportSpeakerNames::Name& speaker,
                               SubtitleCueText::Format format);
    static void appendLanguageText(ExportBuffer& out, const SegmentExportTable::Row& row, const ExportSource& source,
                                   SubtitleCueText::Format format);
};
