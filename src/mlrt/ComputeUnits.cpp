/*
 * Maps each compute-units value to a fixed name; the return after the switch catches raw values
 * that match no enumerator.
 */
#include "ComputeUnits.h"

namespace mlrt {

std::string_view computeUnitsDescription(ComputeUnits units)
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

}
