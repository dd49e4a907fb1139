#pragma once

#include "VadState.h"

#include <cstdint>
#include <optional>

namespace marlowave {

// What a streaming caller carries from one chunk to the next.
struct VadStreamState {
    VadState modelState;
    bool triggered = false;                    // speech is in progress
    std::optional<std::int64_t> tempEndSample; // processed count at the end of the current silence's first chunk
    std::int64_t processedSamples = 0;
};

}
