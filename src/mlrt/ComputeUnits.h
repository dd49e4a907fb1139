#pragma once

#include <string_view>

namespace mlrt {

// Which processors a model may run on.
enum class ComputeUnits { cpuOnly, cpuAndGPU, all, cpuAndNeuralEngine };

// "cpuOnly", "cpuAndGPU", "all" or "cpuAndNeuralEngine".
std::string_view computeUnitsDescription(ComputeUnits units);

}
