#pragma once

#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// The published Kokoro checkpoint (.pth, with config.json and voices/ beside it) to the two model
// folders "kokoro_21_5s.mlmodelc" and "kokoro_21_15s.mlmodelc", the vocabulary index and the voices.
namespace KokoroConverter {

Status convert(const std::string& checkpointPath, const std::string& outputFolder);

}

}
