/*
 * Runs timing edits on the view model's job and keeps a one-line outcome for display. Each edit
 * fetches the job, does its work inside a labelled TranscriptHistory::record call and passes the
 * outcome to show, which stores it and signals the change. Without a job the edits return early
 * and leave the previous summary standing.
 */
#include "ui/jobpage/SubtitleTimingVM.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/JobSubtitleTiming.h"
#include "processing/SubtitleRuleSettings.h"
#include "processing/SubtitleTimeShift.h"
#include "ui/jobpage/undo/TranscriptHistory.h"

SubtitleTimingVM::SubtitleTimingVM(TranscribeJobVM* jobVM, QObject* parent) : QObject(parent), m_jobVM(jobVM) {}

QVariantList SubtitleTimingVM::frameRates() const
{
    QVariantList rates;
    for (const double rate : SubtitleTimeShift::frameRates())
        rates.append(rate);
    return rates;
}

void SubtitleTimingVM::fixTiming()
{
    TranscribeJob* job = m_jobVM ? m_jobVM->transcribeJob() : nullptr;
    if (!job)
        return;
    // Declared outside the lambda, which fills it by reference; record must therefore run the
    // lambda before it returns.
    SubtitleFixTiming::Summary summary;
    TranscriptHistory::record(m_jobVM, QStringLiteral("Fix Timing"), [&] {
        summary = JobSubtitleTiming::fixTiming(m_jobVM->modelContext(), *job, SubtitleRuleSettings::load());
    }, {{}, true});
    show(summary.text(), false);
}

void SubtitleTimingVM::shift(int milliseconds, bool fromCurrentSegment)
{
    TranscribeJob* job = m_jobVM ? m_jobVM->transcribeJob() : nullptr;
    if (!job)
        return;
    qsizetype from = 0;
    if (fromCurrentSegment) {
        // indexOf gives -1 when the current segment isn't in the ordered list, which is refused
        // before anything is recorded.
        from = job->orderedSegments().indexOf(m_jobVM->currentSegment());
        if (from < 0)
            return show(QStringLiteral("Choose the segment to shift from first."), true);
    }
    Status refusal;
    TranscriptHistory::record(m_jobVM, QStringLiteral("Shift Times"), [&] {
        // The floating-point divisor keeps fractions of a second: 250 ms becomes 0.25, where
        // integer division would give 0.
        refusal = JobSubtitleTiming::shift(m_jobVM->modelContext(), *job, from, milliseconds / 1000.0);
    }, {{}, true});
    if (refusal)
        return show(refusal->description, true);
    show(QStringLiteral("Shifted %1 by %2 ms.")
             .arg(fromCurrentSegment ? QStringLiteral("the times from the current segment on") : QStringLiteral("every time"))
             .arg(milliseconds),
         false);
}

void SubtitleTimingVM::changeFrameRate(double fromRate, double toRate)
{
    TranscribeJob* job = m_jobVM ? m_jobVM->transcribeJob() : nullptr;
    if (!job)
        return;
    Status refusal;
    TranscriptHistory::record(m_jobVM, QStringLiteral("Change Frame Rate"), [&] {
        refusal = JobSubtitleTiming::changeFrameRate(m_jobVM->modelContext(), *job, fromRate, toRate);
    }, {{}, true});
    // A set Status means the change was refused, and its description becomes the summary in place
    // of the success text.
    if (refusal)
        return show(refusal->description, true);
    show(QStringLiteral("Changed every time from %1 to %2 fps.").arg(fromRate).arg(toRate), false);
}

void SubtitleTimingVM::dismissSummary()
{
    show({}, false);
}

void SubtitleTimingVM::show(const QString& summary, bool refused)
{
    // Both fields are set before the signal, so a listener never reads a new text with the old
    // refused flag.
    m_summary = summary;
    m_refused = refused;
    emit summaryChanged();
}
