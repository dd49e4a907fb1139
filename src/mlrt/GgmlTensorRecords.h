#pragma once

#include "ByteCursor.h"
#include "GgufFile.h"

#include <optional>
#include <string>
#include <vector>

namespace mlrt {

// Reads the tensor records that fill the rest of an old-style ggml model file (int32 rank, name length
// and type, int32 extents innermost first, the name, then the data). Trailing extents of one are
// dropped, as GGUF drops them, so a rank-0 scalar reads as {1}. Every type ggml knows is taken as found; sizes and offsets are checked against the
// file, and names must be unique. Says what is wrong, or nothing.
std::optional<std::string> readGgmlTensorRecords(ByteCursor& in, std::vector<GgufTensor>& tensors);

}
