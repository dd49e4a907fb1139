#pragma once

#include "ComputeUnits.h"

namespace mlrt {

// How a model is loaded and run.
struct ModelConfiguration {
    ModelConfiguration() = default;
    // Any compute units alone name a configuration of their own.
    ModelConfiguration(ComputeUnits units, int threads = 0) : computeUnits(units), threadCount(threads) {}

    ComputeUnits computeUnits = ComputeUnits::all;
    // Threads of one prediction; 0 takes up to four of the machine's cores.
    int threadCount = 0;
};

}
