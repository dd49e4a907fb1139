/*
 * Translates the compute units chosen in the settings into the model runtime's own enum.
 */
#include "engines/runners/EngineComputeUnits.h"

mlrt::ComputeUnits EngineComputeUnits::fromSetting(ComputeUnits units)
{
    switch (units) {
    case ComputeUnits::gpu:
        return mlrt::ComputeUnits::cpuAndGPU;
    case ComputeUnits::cpu:
        return mlrt::ComputeUnits::cpuOnly;
    case ComputeUnits::neural:
        return mlrt::ComputeUnits::cpuAndNeuralEngine;
    case ComputeUnits::all:
        return mlrt::ComputeUnits::all;
    }
    // Reached by a value outside the named cases.
    return mlrt::ComputeUnits::all;
}
