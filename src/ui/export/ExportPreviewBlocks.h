#pragma once

#include <QString>
#include <QVariantList>

struct ExportOptions;
class TranscribeJobExportVM;
class TranscribeSegment;

// The per-segment blocks of the previews, one per exported segment in export order, built with the
// writers' segment selection, time format, speaker default and language rules. A block is the list
// of its shown lines, top to bottom, each a map of "role" and "text"; the roles are "number",
// "speaker", "time", "text" and "translation", so a view styles a line by its role alone.
class ExportPreviewBlocks {
public:
    // Markdown and PDF: the speaker's name and the time range ("00:04 - 00:09") as the options say.
    static QVariantList document(const TranscribeJobExportVM& exporter);
    // SRT: only the segments that get a cue in the file; the cue number, the time line as the cue writes it
    // (always), the speaker as the options and the format's speaker style say.
    static QVariantList srt(const TranscribeJobExportVM& exporter);
    // WebVTT: as SRT without numbers, with "." before the milliseconds.
    static QVariantList vtt(const TranscribeJobExportVM& exporter);

private:
    static QVariantList cues(const TranscribeJobExportVM& exporter, bool numbered);
    static QString cueTimeLine(const ExportOptions& options, qsizetype index, const TranscribeSegment& segment,
                               bool numbered);
    static void appendWrittenCueBody(QVariantList& lines, const ExportOptions& options, qsizetype index,
                                     const TranscribeSegment& segment, bool numbered);
    static void appendLanguageBody(QVariantList& lines, const TranscribeSegment& segment,
                                   const TranscribeJobExportVM& exporter);
};
