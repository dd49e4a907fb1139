#pragma once

#include "audioio/Result.h"

namespace sottovox {

// A value, or the error that kept it from being made.
template <typename T, typename E>
using Result = audioio::Result<T, E>;

} // namespace sottovox
