/*
 * Names each compute-unit value through a switch, with a fallback after it for integers cast from
 * outside the enumeration.
 */
#include "ComputeUnits.h"

namespace sottovox {

std::string descriptionText(ComputeUnits units)
{
    switch (units) {
    case ComputeUnits::cpuOnly:
        return "cpuOnly";
    case ComputeUnits::cpuAndGPU:
        return "cpuAndGPU";
    case ComputeUnits::all:
        return "all";
    case ComputeUnits::cpuAndNeuralEngine:
        return "cpuAndNeuralEngine";
    }
    return "unknown";
}

} // namespace sottovox
