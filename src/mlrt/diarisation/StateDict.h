#pragma once

#include "CheckpointTensors.h"

#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// The parameters of a PyTorch checkpoint: the "state_dict" of a Lightning checkpoint, or the whole
// file when it is a bare state dict.
namespace StateDict {

Result<CheckpointTensors> read(const std::string& checkpoint);

}

}
