#pragma once

#include "StoredTensor.h"
#include "ZipArchive.h"

#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// Reads numpy's .npy format (versions 1 to 3): a header naming element type, order and shape, then
// the raw elements, which the tensor views in place. Object arrays are refused, since their elements
// are pickles.
namespace NpyArray {

Result<StoredTensor> parse(const ZipArchive::Bytes& bytes, const std::string& name);
Result<StoredTensor> open(const std::string& path);

}

}
