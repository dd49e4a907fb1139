#include "ai/AIChatVM.h"

#include "model/TranscribeJob.h"

AIChatVM::AIChatVM(ModelContext& modelContext, TranscribeJob* job, QObject* parent)
    : QObject(parent), m_modelContext(modelContext), m_job(job)
{
}

TranscribeJob* AIChatVM::transcribeJob() const
{
    return m_job;
}
