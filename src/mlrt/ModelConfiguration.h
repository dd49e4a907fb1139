#pragma once

#include "ComputeUnits.h"

namespace mlrt {

// How a model is loaded and run.
struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::all;
    // Threads of one prediction; 0 takes up to four of the machine's cores.
    int threadCount = 0;
};

}
