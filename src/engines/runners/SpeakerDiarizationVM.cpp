#include "engines/runners/SpeakerDiarizationVM.h"

#include "model/Console.h"
#include "model/TranscribeJob.h"

SpeakerDiarizationVM::SpeakerDiarizationVM(ModelContext& modelContext, TranscribeJob* job,
                                           SystemSettingVM* systemSettingVM, QObject* parent)
    : QObject(parent), m_modelContext(modelContext), m_job(job), m_systemSettingVM(systemSettingVM)
{
}

TranscribeJob* SpeakerDiarizationVM::transcribeJob() const
{
    return m_job;
}

void SpeakerDiarizationVM::setIsProcessing(bool value)
{
    if (m_isProcessing == value)
        return;
    m_isProcessing = value;
    emit changed();
}

void SpeakerDiarizationVM::diarize(const std::vector<float>& samples)
{
    Q_UNUSED(samples)
    m_isProcessing = true;
    m_hasError = false;
    m_errorMessage.reset();
    m_progress = 0;
    m_progressLabel = QStringLiteral("Starting diarisation...");
    emit changed();
    fail(QStringLiteral("Speaker diarisation is not available yet: this system has no diarisation engine."));
}

void SpeakerDiarizationVM::fail(const QString& description)
{
    m_hasError = true;
    m_errorMessage = description;
    m_progressLabel = QStringLiteral("Error: ") + description;
    printLine(QString::fromUtf8("\u274C Diarization error: ") + description);
    m_isProcessing = false;
    emit changed();
}
