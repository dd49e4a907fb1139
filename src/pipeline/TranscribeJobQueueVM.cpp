/*
 * Starts waiting transcriptions from a repeating tick. Each tick takes a snapshot of the job list,
 * counts running jobs, sorts the queued ones by creation date and hands as many as fit to their
 * view models. The queue keeps no record of what it started: job status is the only link between
 * one tick and the next. The sleep request follows that same status, and the first tick repairs
 * leftover statuses before anything is counted.
 */
#include "pipeline/TranscribeJobQueueVM.h"

#include "model/Console.h"
#include "model/ModelContext.h"
#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "platform/IdleSleepInhibitor.h"

#include <QPointer>

#include <algorithm>

TranscribeJobQueueVM::TranscribeJobQueueVM(TranscribeJobListVM& transcribeJobListVM, SystemSettingVM& systemSettingVM,
                                           Scheduler& scheduler, IdleSleepInhibitor& inhibitor, QObject* parent)
    : QObject(parent),
      m_transcribeJobListVM(transcribeJobListVM),
      m_systemSettingVM(systemSettingVM),
      m_scheduler(scheduler),
      m_inhibitor(inhibitor)
{
    // The inhibitor answers later; the ticks never wait for it.
    connect(&m_inhibitor, &IdleSleepInhibitor::answered, this, [](const Status& failed) {
        // A Status that holds a value describes a failure; an empty one means success.
        if (failed)
            printLine(QString("[Queue] Failed to create sleep assertion, result: %1").arg(failed->code));
        else
            printLine("[Queue] Sleep assertion created successfully");
    });
}

TranscribeJobQueueVM::~TranscribeJobQueueVM()
{
    if (m_timer)
        m_scheduler.cancel(*m_timer);
}

void TranscribeJobQueueVM::startQueueTimer()
{
    printLine(QString("[Queue] startQueueTimer called. Current isRunning: ") + (m_isRunning ? "true" : "false"));
    if (m_isRunning) {
        printLine("[Queue] Timer already running, skipping start");
        return;
    }
    // Set before the signal, so a listener that calls startQueueTimer again returns early instead
    // of scheduling a second tick.
    m_isRunning = true;
    emit isRunningChanged();
    m_timer = m_scheduler.repeat(interval, [self = QPointer(this)] {
        if (self)
            self->processQueue();
    });
    printLine("[Queue] Timer started successfully with interval: 2.0s");
}

void TranscribeJobQueueVM::processQueue()
{
    // Must come before the snapshot: a leftover running job would otherwise fill the only slot and
    // keep the queue from starting anything.
    if (m_isFirstRun) {
        m_isFirstRun = false;
        resetStuckJobs();
    }
    const QList<TranscribeJob*> jobs = m_transcribeJobListVM.jobs();
    QList<TranscribeJob*> waiting;
    std::copy_if(jobs.cbegin(), jobs.cend(), std::back_inserter(waiting),
                 [](const TranscribeJob* job) { return job->jobStatus() == JobStatus::queued; });
    // Jobs with equal creation dates keep their list order.
    std::stable_sort(waiting.begin(), waiting.end(), [](const TranscribeJob* a, const TranscribeJob* b) {
        return a->dateCreated() < b->dateCreated();
    });
    const auto running = std::count_if(jobs.cbegin(), jobs.cend(),
                                       [](const TranscribeJob* job) { return job->jobStatus() == JobStatus::running; });
    updateSleepAssertion(running > 0 || !waiting.isEmpty());
    if (waiting.isEmpty())
        return;
    const qsizetype freeSlots = maxConcurrentJobs - running;
    // With a limit of 1, one running job leaves 0 slots. The result can go below zero, as two
    // running jobs give -1, hence the test for zero or less.
    if (freeSlots <= 0) {
        printLine("[Queue] No available slots, waiting...");
        return;
    }
    // With 1 free slot and 3 waiting jobs, min(1, 3) starts one; first() needs a count no larger
    // than the list.
    for (TranscribeJob* job : waiting.first(std::min(freeSlots, waiting.size()))) {
        TranscribeJobVM* viewModel = m_transcribeJobListVM.getTranscribeJobVM(job);
        viewModel->selectModel();
        viewModel->selectLanguage();
        // Model and language are chosen before this call. The queue does not set the status
        // itself, so a job still queued at the next tick is started again through the same view
        // model.
        viewModel->transcribe();
    }
}

// Valid only before this queue has started any job, because it takes every running status for a
// leftover and would requeue a live transcription.
void TranscribeJobQueueVM::resetStuckJobs()
{
    int reset = 0;
    for (TranscribeJob* job : m_transcribeJobListVM.jobs()) {
        if (job->jobStatus() != JobStatus::running)
            continue;
        job->setJobStatus(JobStatus::queued);
        // A failed save is only printed; the job stays queued in memory and is still counted and
        // processed.
        if (Status failed = m_transcribeJobListVM.modelContext().save())
            printLine("Failed to save context: " + failed->description);
        ++reset;
    }
    if (reset > 0)
        printLine(QString("[Queue] Reset %1 stuck job(s) from running to queued").arg(reset));
    else
        printLine("[Queue] First run - no stuck jobs found");
}

void TranscribeJobQueueVM::updateSleepAssertion(bool hasWork)
{
    if (hasWork && !m_inhibitor.isWanted()) {
        m_inhibitor.acquire("Transcribing audio");
    } else if (!hasWork && m_inhibitor.isWanted()) {
        // Read before release(), so the message appears only when the inhibitor was really held,
        // not merely requested.
        const bool wasHeld = m_inhibitor.isHeld();
        m_inhibitor.release();
        if (wasHeld)
            printLine("[Queue] Sleep assertion released (no active jobs)");
    }
}
