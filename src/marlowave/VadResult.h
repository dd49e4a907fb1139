#pragma once

#include "VadState.h"

namespace marlowave {

// The detector's answer for one 256 ms chunk.
struct VadResult {
    float probability = 0.0f;
    bool isVoiceActive = false;
    double processingTime = 0.0;  // seconds
    VadState outputState;         // to pass with the next chunk
};

}
