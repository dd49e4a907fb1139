#pragma once

#include "marlowave/AsrModels.h"
#include "marlowave/Result.h"

#include <functional>

namespace marlowave {

// Where streaming recognition gets a model set when it has to load one itself: by default the version 3
// set in the default model folder, downloaded first unless it is already there.
using StreamingModelLoader = std::function<Result<AsrModels>()>;

inline Result<AsrModels> loadDefaultStreamingModels()
{
    return AsrModels::downloadAndLoad(std::nullopt, std::nullopt, AsrModelVersion::v3);
}

}
