#pragma once

#include "model/ComputeUnits.h"

#include <QString>
#include <QVariantList>

// The compute-unit choices of the model pages, in the order GPU, CPU, Neural Engine, All. On this
// system every choice runs on the CPU; the choice is stored and shown all the same.
class ComputeUnitLabels {
public:
    ComputeUnitLabels() = delete;

    static QString label(ComputeUnits units);
    // {value: raw value, label} per case, in picker order.
    static QVariantList options();
};
