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

// The longest header read, numpy's own limit: a header holds only a type, an order and a shape.
constexpr uint64_t maxHeaderLength = 10000;
// The bytes of the header, from the file's first `preambleSize` (fewer for a shorter file).
constexpr size_t preambleSize = 12;
Result<uint64_t> headerSize(const uint8_t* data, size_t size, const std::string& name);
// The bytes of the header and the elements it describes, from the whole header.
Result<uint64_t> byteSize(const uint8_t* data, size_t size, const std::string& name);
Result<StoredTensor> parse(const ZipArchive::Bytes& bytes, const std::string& name);
Result<StoredTensor> open(const std::string& path);

}

}
