#pragma once

#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// pyannote's segmentation checkpoint (a Lightning checkpoint or a bare state dict) into a segmentation
// model folder. SincNet's band-pass filters are computed from their learnt cut-offs here, and the
// LSTM's two biases are summed.
namespace SegmentationConverter {

// folder: the "<name>.mlmodelc" to write; variableBatch: 1 to 32 windows per prediction, else 1.
Status convert(const std::string& checkpoint, const std::string& folder, bool variableBatch);

}

}
