#pragma once

#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// pyannote's WeSpeaker ResNet34 checkpoint into an embedding model folder of either form ("family" is
// the features or the waveform family). Every batch norm is folded into the convolution before it.
namespace EmbeddingConverter {

Status convert(const std::string& checkpoint, const std::string& folder, const std::string& family);

}

}
