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
    return m_job;
}

void TranscribeRunnerState::resetRunState()
{
    m_isTranscribing = false;
    m_hasError = false;
    m_errorMessage.reset();
    m_transcriptionProgress = 0;
    m_transcriptionProgressLabel = QString();
    emit stateChanged();
}
