/*
 * Turns the exporter's segments into lists of role and text lines that a view can draw. document()
 * builds its lines from the options itself, while srt() and vtt() share cues(), which takes the
 * time line, and for some speaker styles the whole body, out of the cue text SubtitleExportWriter
 * produces. Where the body isn't taken from the cue, appendLanguageBody() applies the language
 * mode.
 */
#include "ui/export/ExportPreviewBlocks.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "processing/ExportSegmentText.h"
#include "processing/SubtitleExportWriter.h"
#include "processing/TranscribeJobExportVM.h"

#include <QVariantMap>

namespace {

QVariantMap line(const char* role, const QString& text)
{
    return {{QStringLiteral("role"), QString::fromLatin1(role)}, {QStringLiteral("text"), text}};
}

} // namespace

// With only the translation wanted, a missing one still adds an empty "text" line, so the block
// keeps a body. With both wanted, a missing one adds nothing and the original stands alone.
void ExportPreviewBlocks::appendLanguageBody(QVariantList& lines, const TranscribeSegment& segment,
                                             const TranscribeJobExportVM& exporter)
{
    switch (exporter.languageExportMode()) {
    case LanguageExportMode::original:
        lines.append(line("text", segment.text()));
        return;
    case LanguageExportMode::translated:
        lines.append(line("text", exporter.translation(segment).value_or(QString())));
        return;
    case LanguageExportMode::both:
        lines.append(line("text", segment.text()));
        if (const std::optional<QString> translated = exporter.translation(segment))
            lines.append(line("translation", *translated));
        return;
    }
}

QVariantList ExportPreviewBlocks::document(const TranscribeJobExportVM& exporter)
{
    QVariantList blocks;
    for (const TranscribeSegment* segment : exporter.exportSegments()) {
        QVariantList lines;
        if (exporter.showSpeakers())
            lines.append(line("speaker", ExportSegmentText::speakerName(*segment)));
        if (exporter.showTimestamps())
            lines.append(line("time", exporter.formatTime(false, segment->start()) + " - "
                                          + exporter.formatTime(false, segment->end())));
        appendLanguageBody(lines, *segment, exporter);
        // The QVariant keeps the lines together as one element; appending the bare list would
        // splice its lines into the outer one.
        blocks.append(QVariant(lines));
    }
    return blocks;
}

QVariantList ExportPreviewBlocks::srt(const TranscribeJobExportVM& exporter)
{
    return cues(exporter, true);
}

QVariantList ExportPreviewBlocks::vtt(const TranscribeJobExportVM& exporter)
{
    return cues(exporter, false);
}

// The time line exactly as the subtitle writer puts it in the cue.
QString ExportPreviewBlocks::cueTimeLine(const ExportOptions& options, qsizetype index,
                                         const TranscribeSegment& segment, bool numbered)
{
    // An SRT cue starts with its number, so the time line is its second line, section 1; a WebVTT
    // cue starts with the time line, section 0.
    return numbered ? SubtitleExportWriter::srtCue(index, segment, options).section(u'\n', 1, 1)
                    : SubtitleExportWriter::vttCue(segment, options).section(u'\n', 0, 0);
}

// A name written on the text's line, or around it, shows as the cue writer puts it.
void ExportPreviewBlocks::appendWrittenCueBody(QVariantList& lines, const ExportOptions& options, qsizetype index,
                                               const TranscribeSegment& segment, bool numbered)
{
    const QString cue = numbered ? SubtitleExportWriter::srtCue(index, segment, options)
                                 : SubtitleExportWriter::vttCue(segment, options);
    // Drops the lines shown separately: number and time for SRT, time alone for WebVTT. Of a
    // four-line cue, SRT keeps two lines and WebVTT three.
    for (const QString& text : cue.split(u'\n').mid(numbered ? 2 : 1))
        lines.append(line("text", text));
}

QVariantList ExportPreviewBlocks::cues(const TranscribeJobExportVM& exporter, bool numbered)
{
    // The values are positional, so their order must match what ExportOptions declares.
    const ExportOptions options{exporter.showTimestamps(), exporter.showMilliseconds(), exporter.showSpeakers(),
                                exporter.textExportMode(), exporter.languageExportMode(),
                                exporter.srtSpeakerStyle(), exporter.vttSpeakerStyle()};
    QVariantList blocks;
    for (const TranscribeSegment* segment : exporter.exportSegments()) {
        if (!SubtitleExportWriter::hasCue(*segment, options))
            continue;
        // Counts the blocks made so far, not the segments, so a skipped segment uses up no number:
        // if the second of three has no cue, the third gets index 1 and shows number 2.
        const qsizetype index = blocks.size();
        QVariantList lines;
        if (numbered)
            lines.append(line("number", QString::number(index + 1)));
        lines.append(line("time", cueTimeLine(options, index, *segment, numbered)));
        const SubtitleSpeakerStyle style = numbered ? options.srtSpeakerStyle : options.vttSpeakerStyle;
        // Only the name line style has the name on a line of its own, which can take the "speaker"
        // role. For the other styles the body is copied from the written cue, where a translation
        // gets the role "text" too.
        if (options.showSpeakers && style != SubtitleSpeakerStyle::nameLine) {
            appendWrittenCueBody(lines, options, index, *segment, numbered);
        } else {
            if (options.showSpeakers)
                lines.append(line("speaker", ExportSegmentText::speakerName(*segment) + u':'));
            appendLanguageBody(lines, *segment, exporter);
        }
        blocks.append(QVariant(lines));
    }
    return blocks;
}
