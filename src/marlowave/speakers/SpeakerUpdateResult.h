#pragma once

#include "marlowave/speakers/RawEmbedding.h"

#include <optional>
#include <vector>

namespace marlowave {

// A speaker's values after one more segment, computed without touching the speaker.
struct SpeakerUpdateResult {
    std::optional<std::vector<float>> updatedMainEmbedding;
    std::vector<RawEmbedding> updatedRawEmbeddings;
    float updatedDuration = 0;
    bool shouldRecalculate = false;
};

}
