#pragma once

#include "KokoroCheckpoint.h"
#include "KokoroGeneratorParameters.h"
#include "KokoroHyperParameters.h"

#include "mlrt/ModelDescription.h"
#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// Writes a compiled-model folder holding every parameter of a Kokoro checkpoint as f32, under its
// checkpoint name with ggml's dimension order, and the network's sizes.
namespace KokoroModelWriter {

// The text encoder's one shared layer is stored under this shorter prefix: its checkpoint names pass
// the length a ggml tensor name may have.
inline const std::string sharedTextLayer = "bert.layer.";

// The generator's sizes are written too when given.
Status write(const KokoroCheckpoint& checkpoint, const KokoroHyperParameters& parameters,
             const ModelDescription& description, const std::string& folder,
             const KokoroGeneratorParameters* generator = nullptr);

}

}
