#include "engines/runners/SottovoxTranscribeVM.h"

SottovoxTranscribeVM::SottovoxTranscribeVM(ModelContext& modelContext, TranscribeJob* job,
                                           SystemSettingVM* systemSettingVM, QObject* parent)
    : TranscribeRunnerState(modelContext, job, systemSettingVM, parent)
{
}

void SottovoxTranscribeVM::cancelTranscription()
{
    setIsCancelled(true);
    resetRunState();
}
