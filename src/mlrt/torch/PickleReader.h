#pragma once

#include "PickleArena.h"
#include "PickleValue.h"

#include "mlrt/Result.h"

#include <cstddef>
#include <cstdint>

namespace mlrt {

// Unpickles the data of a PyTorch checkpoint without running anything: opcodes build plain values,
// the few torch and collections globals a checkpoint needs are interpreted by name, the other allowed
// classes become opaque objects that keep their name, arguments and state, and any other global is an
// error naming it. Tensors come out as views of the storages the persistent ids name; their bytes are
// resolved by the caller.
class PickleReader {
public:
    static Result<PickleValue> read(const uint8_t* data, size_t size, PickleArena& arena);
};

}
