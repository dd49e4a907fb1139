#pragma once

#include "model/ComputeUnits.h"

#include "mlrt/ComputeUnits.h"

// Where the settings say a model runs, as the model runtime's compute units.
struct EngineComputeUnits {
    static mlrt::ComputeUnits fromSetting(ComputeUnits units);
};
