#pragma once

#include "engines/runners/TranscribeRunnerState.h"

// One job's runner of the Whisper-on-CoreML engine. That engine is not part of this system yet, so the
// runner only holds its published state; the job's view model reports its model rows as having no engine.
class SottovoxTranscribeVM : public TranscribeRunnerState {
    Q_OBJECT
public:
    SottovoxTranscribeVM(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM* systemSettingVM,
                         QObject* parent = nullptr);

    // Marks the runner cancelled and clears its run state.
    void cancelTranscription();
};
