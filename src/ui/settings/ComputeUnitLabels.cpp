/*
 * Pairs each compute unit's raw value, which identifies the choice, with the label a picker shows.
 */
#include "ui/settings/ComputeUnitLabels.h"

#include <QVariantMap>

QString ComputeUnitLabels::label(ComputeUnits units)
{
    switch (units) {
    case ComputeUnits::gpu: return QStringLiteral("GPU");
    case ComputeUnits::cpu: return QStringLiteral("CPU");
    case ComputeUnits::neural: return QStringLiteral("Neural Engine");
    case ComputeUnits::all: return QStringLiteral("All");
    }
    // A value outside the four cases gets an empty label.
    return {};
}

QVariantList ComputeUnitLabels::options()
{
    QVariantList options;
    for (ComputeUnits units : allCases<ComputeUnits>())
        options.append(QVariantMap{{"value", rawValue(units)}, {"label", label(units)}});
    return options;
}
