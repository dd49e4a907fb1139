#pragma once

#include "TdtDecoderState.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace marlowave {

// The tokens one decoding call emitted, with global frame indices and confidences.
struct TdtHypothesis {
    float score = 0;
    std::vector<std::int64_t> ySequence;
    std::optional<TdtDecoderState> decState;
    std::vector<std::int64_t> timestamps;
    std::vector<std::int64_t> tokenDurations;
    std::vector<float> tokenConfidences;
    std::optional<std::int64_t> lastToken;
};

}
