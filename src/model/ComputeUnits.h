/*
 * Lists the four choices of compute unit, each paired with its lower-case text.
 */
#pragma once

#include "model/RawEnum.h"

enum class ComputeUnits {
    gpu,
    cpu,
    neural,
    all,
};

SCRIVORA_RAW_ENUM(ComputeUnits, true, 4,
    {ComputeUnits::gpu, "gpu"},
    {ComputeUnits::cpu, "cpu"},
    {ComputeUnits::neural, "neural"},
    {ComputeUnits::all, "all"});
