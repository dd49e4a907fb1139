#pragma once

#include <mlrt/ComputeUnits.h>

namespace marlowave {

// The voice activity detector's settings.
struct VadConfig {
    float defaultThreshold = 0.85f;  // a chunk is voice when its probability is at least this
    bool debugMode = false;
    mlrt::ComputeUnits computeUnits = mlrt::ComputeUnits::cpuAndNeuralEngine;

    static VadConfig defaultConfig() { return VadConfig{}; }
};

}
