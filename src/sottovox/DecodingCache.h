#pragma once

#include "mlrt/MultiArray.h"

#include <optional>

namespace sottovox {

// The decoder's caches after a window, or one step's updates; the arrays are shared, not copied.
struct DecodingCache {
    std::optional<mlrt::MultiArray> keyCache;
    std::optional<mlrt::MultiArray> valueCache;
    std::optional<mlrt::MultiArray> alignmentWeights;
};

} // namespace sottovox
