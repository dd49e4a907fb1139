#pragma once

#include "WhisperHyperParameters.h"

#include "mlrt/ModelDescription.h"
#include "mlrt/TensorSpec.h"

#include <string>
#include <vector>

namespace mlrt {

// The four Whisper model families: their names, their features and the tensors each one needs.
namespace WhisperFamilies {

inline const std::string melSpectrogram = "whisper.melspectrogram";
inline const std::string audioEncoder = "whisper.encoder";
inline const std::string textDecoder = "whisper.decoder";
inline const std::string contextPrefill = "whisper.prefill";

ModelDescription description(const std::string& family, const WhisperHyperParameters& parameters);
std::vector<TensorSpec> tensors(const std::string& family, const WhisperHyperParameters& parameters);

}

}
