#include "engines/runners/SpeakerDiarizationVM.h"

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
