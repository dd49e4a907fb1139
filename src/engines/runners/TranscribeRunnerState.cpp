/*
 * Keeps the published state of one runner and emits stateChanged() after updates. setIsCancelled()
 * stays silent when the value is unchanged; the other setters emit on each call, even for an equal
 * value.
 */
#include "engines/runners/TranscribeRunnerState.h"

#include "model/TranscribeJob.h"

TranscribeRunnerState::TranscribeRunnerState(ModelContext& modelContext, TranscribeJob* job,
                                             SystemSettingVM* systemSettingVM, QObject* parent)
    : QObject(parent), m_modelContext(modelContext), m_job(job), m_systemSettingVM(systemSettingVM)
{
}

void TranscribeRunnerState::setIsCancelled(bool value)
{
    if (m_isCancelled == value)
        return;
    m_isCancelled = value;
    emit stateChanged();
}

TranscribeJob* TranscribeRunnerState::transcribeJob() const
{
    // Null once the job has been deleted, because m_job is a QPointer.
    return m_job;
}

void TranscribeRunnerState::resetRunState()
{
    // Writes the fields directly so that listeners get one signal for the whole reset.
    // m_isCancelled is left as it is, and the label becomes an empty string, not an absent one.
    m_isTranscribing = false;
    m_hasError = false;
    m_errorMessage.reset();
    m_transcriptionProgress = 0;
    m_transcriptionProgressLabel = QString();
    emit stateChanged();
}

void TranscribeRunnerState::setIsTranscribing(bool value)
{
    m_isTranscribing = value;
    emit stateChanged();
}

// A message marks the run failed; none clears the flag but keeps the last message, as a new run does.
void TranscribeRunnerState::setError(const std::optional<QString>& message)
{
    m_hasError = message.has_value();
    if (message)
        m_errorMessage = message;
    emit stateChanged();
}

void TranscribeRunnerState::setTranscriptionProgress(double value)
{
    m_transcriptionProgress = value;
    emit stateChanged();
}

void TranscribeRunnerState::setTranscriptionProgressLabel(const std::optional<QString>& value)
{
    m_transcriptionProgressLabel = value;
    emit stateChanged();
}
