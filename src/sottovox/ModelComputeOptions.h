#pragma once

#include "ComputeUnits.h"

namespace sottovox {

// The compute units of the four models of a pipeline. The encoder's default is the current systems' one.
struct ModelComputeOptions {
    ComputeUnits melCompute = ComputeUnits::cpuAndGPU;
    ComputeUnits audioEncoderCompute = ComputeUnits::cpuAndNeuralEngine;
    ComputeUnits textDecoderCompute = ComputeUnits::cpuAndNeuralEngine;
    ComputeUnits prefillCompute = ComputeUnits::cpuOnly;

    bool operator==(const ModelComputeOptions&) const = default;
};

} // namespace sottovox
