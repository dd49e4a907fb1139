#pragma once

#include <string>

namespace sottovox {

// Which processors may run a model; the raw values are the stored ones. Every value runs on the CPU here.
enum class ComputeUnits : int { cpuOnly = 0, cpuAndGPU = 1, all = 2, cpuAndNeuralEngine = 3 };

// "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine"; "unknown" for any other raw value.
std::string descriptionText(ComputeUnits units);

} // namespace sottovox
