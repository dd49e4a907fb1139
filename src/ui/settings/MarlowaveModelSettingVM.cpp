#include "ui/settings/MarlowaveModelSettingVM.h"

#include "engines/runners/EngineModelCatalogue.h"
#include "model/Console.h"
#include "model/SystemSettingVM.h"
#include "platform/FileManager.h"
#include "ui/settings/CatalogueRowRemoval.h"
#include "ui/settings/ComputeUnitLabels.h"
#include "ui/settings/EngineModelFolders.h"
#include "ui/settings/ModelRowList.h"
#include "ui/shell/ModelDownloads.h"

MarlowaveModelSettingVM::MarlowaveModelSettingVM(SystemSettingVM& settings, EngineModelCatalogue& catalogue,
                                                 ModelContext& context, ModelDownloads& downloads, QObject* parent)
    : QObject(parent), m_settings(settings), m_catalogue(catalogue), m_context(context), m_downloads(downloads),
      m_rows(new ModelRowList(catalogue, this))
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

QObject* MarlowaveModelSettingVM::rows() const
{
    return m_rows;
}

void MarlowaveModelSettingVM::downloadModel(const QString& id)
{
    SottovoxModel* row = m_rows->row(id);
    if (!row || row->isDownloading() || row->isDownloaded())
        return;
    m_downloads.download(*row, ModelType::marlowave, [] {});
}

void MarlowaveModelSettingVM::deleteModel(const QString& id)
{
    SottovoxModel* row = m_rows->row(id);
    if (!row || !row->isDownloaded())
        return;
    const Result<QString> folder = EngineModelFolders::parakeet();
    if (!folder) {
        printLine(QStringLiteral("⚠️ Failed to remove Marlowave model: ") + folder.error().description);
        return;
    }
    CatalogueRowRemoval::remove(m_catalogue, m_context, *row, folder.value(),
                                {QStringLiteral("🗑️ Removed Marlowave model at "),
                                 QStringLiteral("⚠️ Failed to remove Marlowave model: "),
                                 QStringLiteral("⚠️ Failed to remove Marlowave model from DB: ")});
}

void MarlowaveModelSettingVM::openModelFolder(const QString& id)
{
    const SottovoxModel* row = m_rows->row(id);
    if (row && row->isDownloaded() && row->modelFolderName())
        FileManager::openFolder(*row->modelFolderName());
}
