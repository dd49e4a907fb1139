/*
 * Chooses the message for an empty transcript table from the job's status, and finds a recording's
 * live text by the job's local file path. Each setter stores its value and emits changed only when
 * it differs. The job's own changes and a newly kept live text come out through the same signal,
 * so one notification makes QML read everything again. Both texts are worked out at each read, not
 * stored.
 */
#include "ui/jobpage/TranscriptEmptyState.h"

#include "model/TranscribeJob.h"
#include "ui/recording/RecordedLiveTexts.h"

TranscriptEmptyState::TranscriptEmptyState(QObject* parent) : QObject(parent)
{
    // A recording's live text is kept once its last words are decoded, which may be after its page opened.
    connect(&RecordedLiveTexts::events(), &RecordedLiveTexts::kept, this, [this](const QString& path) {
        // The signal carries the recording's path, so a text kept for another recording is ignored
        // here.
        if (m_job && m_job->url() && m_job->url()->toLocalFile() == path)
            emit changed();
    });
}

void TranscriptEmptyState::setJob(TranscribeJob* job)
{
    if (job == m_job)
        return;
    // The old job's connection goes first; otherwise its changes would still refresh this object
    // after the switch.
    disconnect(m_jobChanged);
    m_job = job;
    if (job)
        m_jobChanged = connect(job, &TranscribeJob::changed, this, &TranscriptEmptyState::changed);
    emit changed();
}

void TranscriptEmptyState::setListedCount(int count)
{
    if (count == m_listedCount)
        return;
    m_listedCount = count;
    emit changed();
}

void TranscriptEmptyState::setModelSelected(bool selected)
{
    if (selected == m_modelSelected)
        return;
    m_modelSelected = selected;
    emit changed();
}

QString TranscriptEmptyState::text() const
{
    const QString chooseModel = QStringLiteral("Select a model to start transcribing");
    if (!m_job)
        return chooseModel;
    switch (m_job->jobStatus()) {
    case JobStatus::queued:
        return QStringLiteral("Waiting for the jobs before this one to finish");
    case JobStatus::downloading:
        return QStringLiteral("Downloading the video...");
    case JobStatus::running:
        return QStringLiteral("Transcribing... Segments appear here as they are recognised.");
    case JobStatus::failed: {
        // A missing reason and one of blanks alone both trim to empty, which gives the plain
        // sentence without a colon.
        const QString reason = m_job->errorMsg().value_or(QString()).trimmed();
        return reason.isEmpty() ? QStringLiteral("This job failed.") : QStringLiteral("This job failed: %1").arg(reason);
    }
    case JobStatus::completed:
        if (m_job->segments().isEmpty())
            return QStringLiteral("No speech was recognised in this recording.");
        return chooseModel;
    default:
        return m_modelSelected ? QStringLiteral("Press Start to transcribe with the selected model") : chooseModel;
    }
}

QString TranscriptEmptyState::liveText() const
{
    return m_job && m_job->url() ? RecordedLiveTexts::textFor(m_job->url()->toLocalFile()) : QString();
}
