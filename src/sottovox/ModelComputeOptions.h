#pragma once

#include "mlrt/ComputeUnits.h"

namespace sottovox {

// The compute units of the four models of a pipeline. The encoder's default is the current systems' one.
struct ModelComputeOptions {
    mlrt::ComputeUnits melCompute = mlrt::ComputeUnits::cpuAndGPU;
    mlrt::ComputeUnits audioEncoderCompute = mlrt::ComputeUnits::cpuAndNeuralEngine;
    mlrt::ComputeUnits textDecoderCompute = mlrt::ComputeUnits::cpuAndNeuralEngine;
    mlrt::ComputeUnits prefillCompute = mlrt::ComputeUnits::cpuOnly;

    bool operator==(const ModelComputeOptions&) const = default;
};

} // namespace sottovox
