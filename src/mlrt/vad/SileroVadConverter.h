#pragma once

#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// Turns whisper.cpp's Silero VAD ggml file into the compiled-model folder
// "silero-vad-unified-256ms-v6.0.0.mlmodelc" in the output folder. The folder keeps that name whatever
// the weights' version, which its metadata records ("silero.version") with the source's name and SHA-256.
namespace SileroVadConverter {

inline const char* const modelName = "silero-vad-unified-256ms-v6.0.0";

Status convert(const std::string& modelPath, const std::string& outputFolder);

}

}
