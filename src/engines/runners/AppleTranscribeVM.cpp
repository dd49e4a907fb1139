#include "engines/runners/AppleTranscribeVM.h"

#include "model/Console.h"

AppleTranscribeVM::AppleTranscribeVM(ModelContext& modelContext, TranscribeJob* job,
                                     SystemSettingVM* systemSettingVM, QObject* parent)
    : TranscribeRunnerState(modelContext, job, systemSettingVM, parent)
{
}

void AppleTranscribeVM::cancelTranscription()
{
    printLine("Cancelling transcription");
    setIsCancelled(true);
    resetRunState();
}
