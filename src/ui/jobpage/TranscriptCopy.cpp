/*
 * Builds one string from a job's ordered segments and puts it on the clipboard. The job's display
 * mode picks both the form of each piece and the separator, so the caller's view mode counts only
 * outside the segments display. copyToClipboard takes its string from text, and the emptiness
 * check and the copy use that same string.
 */
#include "ui/jobpage/TranscriptCopy.h"

#include "model/Console.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

namespace TranscriptCopy {

namespace {

QString segmentPiece(const TranscribeSegment& segment, bool translationShown)
{
    const std::optional<QString>& translation = segment.translatedText();
    if (translationShown && translation && !translation->isEmpty())
        return segment.text() + "\n" + *translation;
    return segment.text();
}

// In translated mode a segment without a translation gives an empty piece, not its original text,
// and so does each segment when the job's translation does not fit its target.
QString textPiece(const TranscribeSegment& segment, ViewMode mode, bool translationFits)
{
    if (mode == ViewMode::translated)
        return translationFits ? segment.translatedText().value_or(QString()) : QString();
    return segment.text();
}

} // namespace

QString text(TranscribeJob& job, ViewMode selectedMode)
{
    const bool segments = job.displayMode() == ScriptDisplayMode::segments;
    QStringList pieces;
    for (const TranscribeSegment* segment : job.orderedSegments())
        pieces.append(segments ? segmentPiece(*segment, job.translationShown())
                               : textPiece(*segment, selectedMode, job.translationFitsTarget()));
    return pieces.join(segments ? QStringLiteral("\n\n") : QStringLiteral(" "));
}

bool copyToClipboard(TranscribeJob& job, ViewMode selectedMode)
{
    const QString copied = text(job, selectedMode);
    if (copied.isEmpty())
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(copied);
    printLine(QStringLiteral("Transcription copied to clipboard"));
    return true;
}

} // namespace TranscriptCopy
