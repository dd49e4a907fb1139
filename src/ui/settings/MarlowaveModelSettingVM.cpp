/*
 * Adds a choice of compute units and a view of the graphics devices to the shared engine model
 * page. The choice is kept in the system settings and not here: the setter writes it there, and
 * the settings' change signal comes back to update both the page and the device view model. A
 * change made elsewhere therefore arrives by the same route.
 */
#include "ui/settings/MarlowaveModelSettingVM.h"

#include "engines/runners/EngineComputeUnits.h"
#include "model/SystemSettingVM.h"
#include "ui/settings/ComputeUnitLabels.h"
#include "ui/settings/EngineModelFolders.h"
#include "ui/settings/GraphicsDevicesVM.h"

// The device view model gets the units through a callback that reads the setting at the time of
// the call, not a copy taken here. m_settings is declared before m_devices, so the reference is
// already bound when that callback is handed over.
MarlowaveModelSettingVM::MarlowaveModelSettingVM(SystemSettingVM& settings, EngineModelCatalogue& catalogue,
                                                 ModelContext& context, ModelDownloads& downloads,
                                                 GraphicsDeviceList& devices, QObject* parent)
    : EngineModelPageVM(catalogue, context, downloads,
                        {ModelType::marlowave, &EngineModelFolders::parakeet,
                         {QStringLiteral("🗑️ Removed Marlowave model at "),
                          QStringLiteral("⚠️ Failed to remove Marlowave model: "),
                          QStringLiteral("⚠️ Failed to remove Marlowave model from DB: ")}},
                        parent),
      m_settings(settings),
      m_devices(new GraphicsDevicesVM(
          devices, [this] { return EngineComputeUnits::fromSetting(m_settings.parakeetComputeUnits()); }, this))
{
    connect(&m_settings, &SystemSettingVM::parakeetComputeUnitsChanged, this,
            &MarlowaveModelSettingVM::computeUnitsChanged);
    // The callback cannot announce a change, so the signal has to be passed on separately.
    connect(&m_settings, &SystemSettingVM::parakeetComputeUnitsChanged, m_devices, &GraphicsDevicesVM::unitsChanged);
}

QObject* MarlowaveModelSettingVM::devices() const
{
    return m_devices;
}

QVariantList MarlowaveModelSettingVM::computeUnitOptions() const
{
    return ComputeUnitLabels::options();
}

QString MarlowaveModelSettingVM::computeUnits() const
{
    return rawValue(m_settings.parakeetComputeUnits());
}

void MarlowaveModelSettingVM::setComputeUnits(const QString& raw)
{
    // Text that names no unit is ignored, and choosing the current unit again schedules no save.
    const std::optional<ComputeUnits> units = fromRawValue<ComputeUnits>(raw);
    if (!units || *units == m_settings.parakeetComputeUnits())
        return;
    m_settings.setParakeetComputeUnits(*units);
    m_settings.scheduleSave();
}
