/*
 * Carries out the actions of a model list page: each one looks up the row for an id and goes on
 * only if the row exists and its state fits. Downloads are handed to the shared downloads,
 * removals to CatalogueRowRemoval together with the engine's folder, and opening to the file
 * manager. An unknown id is ignored.
 */
#include "ui/settings/EngineModelPageVM.h"

#include "engines/runners/EngineModelCatalogue.h"
#include "model/Console.h"
#include "platform/FileManager.h"
#include "ui/settings/ModelRowList.h"
#include "ui/shell/ModelDownloads.h"

EngineModelPageVM::EngineModelPageVM(EngineModelCatalogue& catalogue, ModelContext& context, ModelDownloads& downloads,
                                     Engine engine, QObject* parent)
    : QObject(parent), m_catalogue(catalogue), m_context(context), m_downloads(downloads), m_engine(std::move(engine)),
      m_rows(new ModelRowList(catalogue, this))
{
}

QObject* EngineModelPageVM::rows() const
{
    return m_rows;
}

void EngineModelPageVM::downloadModel(const QString& id)
{
    SottovoxModel* row = m_rows->row(id);
    if (!row || row->isDownloading() || row->isDownloaded())
        return;
    m_downloads.download(*row, m_engine.type, [] {});
}

void EngineModelPageVM::deleteModel(const QString& id)
{
    SottovoxModel* row = m_rows->row(id);
    if (!row || !row->isDownloaded())
        return;
    const Result<QString> folder = m_engine.modelFolder();
    // The removal needs the folder to know where it may work, so without one the failure is
    // printed and the row stays as it is.
    if (!folder) {
        printLine(m_engine.messages.removeFailed + folder.error().description);
        return;
    }
    CatalogueRowRemoval::remove(m_catalogue, m_context, *row, folder.value(), m_engine.messages);
}

void EngineModelPageVM::openModelFolder(const QString& id)
{
    const SottovoxModel* row = m_rows->row(id);
    if (row && row->isDownloaded() && row->modelFolderName())
        FileManager::openFolder(*row->modelFolderName());
}
