#pragma once

#include "model/Result.h"

#include <QString>

// Where each engine keeps its downloaded models, created on demand. Removal and "Open Model Folder"
// of the model pages work inside these folders only.
class EngineModelFolders {
public:
    EngineModelFolders() = delete;

    // "<data folder>/whisper-cpp-model", beside the catalogue's ggml files.
    static Result<QString> whisperCpp();
    // "<data home>/Marlowave/Models".
    static Result<QString> parakeet();
    // "<data folder>/sottovox-models".
    static Result<QString> sottovox();
};
