#include "engines/runners/MarlowaveTranscribeVM.h"

MarlowaveTranscribeVM::MarlowaveTranscribeVM(ModelContext& modelContext, TranscribeJob* job,
                                             SystemSettingVM* systemSettingVM, QObject* parent)
    : TranscribeRunnerState(modelContext, job, systemSettingVM, parent)
{
}

void MarlowaveTranscribeVM::resetTranscriptionState()
{
    resetRunState();
}
