#pragma once

#include "engines/runners/TranscribeRunnerState.h"

// One job's runner of the Parakeet engine. That engine is not part of this system yet, so the runner
// only holds its published state; the job's view model reports its model rows as having no engine.
class MarlowaveTranscribeVM : public TranscribeRunnerState {
    Q_OBJECT
public:
    MarlowaveTranscribeVM(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM* systemSettingVM,
                          QObject* parent = nullptr);

    // Clears the run state; the cancelled flag is the caller's to set.
    void resetTranscriptionState();
};
