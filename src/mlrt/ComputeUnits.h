#pragma once

#include <string_view>

namespace mlrt {

// Which processors a model may run on; the raw values are the stored ones.
enum class ComputeUnits : int { cpuOnly = 0, cpuAndGPU = 1, all = 2, cpuAndNeuralEngine = 3 };

// "cpuOnly", "cpuAndGPU", "all" or "cpuAndNeuralEngine"; "unknown" for any other raw value.
std::string_view computeUnitsDescription(ComputeUnits units);

}
