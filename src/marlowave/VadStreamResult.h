#pragma once

#include "VadStreamEvent.h"
#include "VadStreamState.h"

#include <optional>

namespace marlowave {

// One streaming step: the state for the next chunk, at most one event, and the chunk's probability.
struct VadStreamResult {
    VadStreamState state;
    std::optional<VadStreamEvent> event;
    float probability = 0.0f;
};

}
