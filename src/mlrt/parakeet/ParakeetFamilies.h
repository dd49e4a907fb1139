#pragma once

#include "ParakeetHyperParameters.h"

#include "mlrt/ModelDescription.h"
#include "mlrt/TensorSpec.h"

#include <string>
#include <vector>

namespace mlrt {

// The four Parakeet TDT model families: their names, features and the tensors each one needs.
// Tensors keep the names of the Parakeet ggml file; their dimensions are ggml's, innermost first and
// without trailing ones. A feature dimension of FeatureDescription::variableExtent takes any length.
namespace ParakeetFamilies {

inline const std::string preprocessor = "parakeet.preprocessor";
inline const std::string encoder = "parakeet.encoder";
inline const std::string decoder = "parakeet.decoder";
inline const std::string joint = "parakeet.joint";

// The preprocessor's filterbank ([fft bins, mels], f32) and analysis window ([window length], f32),
// which the ggml file holds ahead of its tensors.
inline const std::string melFiltersTensor = "preprocessor.featurizer.fb";
inline const std::string windowTensor = "preprocessor.featurizer.window";
// The joint's duration table (frames per duration index), an integer array in the joint's metadata.
inline const std::string durationsKey = "parakeet.tdt_durations";

bool knows(const std::string& family);
ModelDescription description(const std::string& family, const ParakeetHyperParameters& parameters);
// windowLength is the preprocessor window's length; the other families ignore it.
std::vector<TensorSpec> tensors(const std::string& family, const ParakeetHyperParameters& parameters,
                                int64_t windowLength = 0);

}

}
