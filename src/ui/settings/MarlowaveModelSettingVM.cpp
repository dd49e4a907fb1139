#include "ui/settings/MarlowaveModelSettingVM.h"

#include "model/SystemSettingVM.h"
#include "ui/settings/ComputeUnitLabels.h"
#include "ui/settings/EngineModelFolders.h"

MarlowaveModelSettingVM::MarlowaveModelSettingVM(SystemSettingVM& settings, EngineModelCatalogue& catalogue,
                                                 ModelContext& context, ModelDownloads& downloads, QObject* parent)
    : EngineModelPageVM(catalogue, context, downloads,
                        {ModelType::marlowave, &EngineModelFolders::parakeet,
                         {QStringLiteral("🗑️ Removed Marlowave model at "),
                          QStringLiteral("⚠️ Failed to remove Marlowave model: "),
                          QStringLiteral("⚠️ Failed to remove Marlowave model from DB: ")}},
                        parent),
      m_settings(settings)
{
    connect(&m_settings, &SystemSettingVM::parakeetComputeUnitsChanged, this,
            &MarlowaveModelSettingVM::computeUnitsChanged);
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
    const std::optional<ComputeUnits> units = fromRawValue<ComputeUnits>(raw);
    if (!units || *units == m_settings.parakeetComputeUnits())
        return;
    m_settings.setParakeetComputeUnits(*units);
    m_settings.scheduleSave();
}
