/*
 * Polls a job's progress through a repeating scheduler task that exists only while the row is on
 * screen and the job is busy. The job's changed signal and setOnScreen both end in follow, which
 * starts or stops the task.
 */
#include "ui/joblist/JobRowProgress.h"

#include "model/TranscribeJob.h"

JobRowProgress::JobRowProgress(TranscribeJob& job, Reader read, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_job(&job), m_read(std::move(read)), m_scheduler(scheduler)
{
    connect(&job, &TranscribeJob::changed, this, &JobRowProgress::follow);
}

JobRowProgress::~JobRowProgress()
{
    // The task's callback captures this, so it must be cancelled before the object goes.
    stop();
}

void JobRowProgress::setOnScreen(bool onScreen)
{
    if (onScreen == m_onScreen)
        return;
    m_onScreen = onScreen;
    emit onScreenChanged();
    follow();
}

bool JobRowProgress::isBusy() const
{
    return m_job && (m_job->jobStatus() == JobStatus::running || m_job->jobStatus() == JobStatus::downloading);
}

void JobRowProgress::follow()
{
    if (m_onScreen && isBusy())
        start();
    else
        stop();
}

void JobRowProgress::start()
{
    // follow can run many times during one job, so a running task is kept; a second would
    // overwrite the only id that can cancel the first.
    if (!m_timer)
        m_timer = m_scheduler.repeat(interval, [this] { refresh(); });
}

void JobRowProgress::stop()
{
    if (m_timer) {
        m_scheduler.cancel(*m_timer);
        m_timer.reset();
    }
}

void JobRowProgress::refresh()
{
    if (!m_job)
        return;
    const ProgressText next = m_read(*m_job);
    if (next == m_current)
        return;
    m_current = next;
    emit progressChanged();
}
