/*
 * Holds an engine's published model rows and keeps them in step with the store. Publishing merges
 * built-in rows with stored ones by id, and replacing a record swaps its stored row for the
 * built-in one; both end in setModels(), which signals a changed list. The download helpers change
 * the row itself and leave the list alone.
 */
#include "engines/runners/EngineModelCatalogue.h"

#include "model/Console.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"

#include <QHash>

#include <algorithm>

EngineModelCatalogue::EngineModelCatalogue(ModelContext& modelContext, QObject* parent)
    : QObject(parent), m_modelContext(modelContext)
{
}

bool EngineModelCatalogue::startDownloading(SottovoxModel* row)
{
    if (!row || row->isDownloading())
        return false;
    row->setIsDownloading(true);
    row->setProgress(0.0);
    row->setDownloadError(std::nullopt);
    return true;
}

void EngineModelCatalogue::reportDownloadFailure(SottovoxModel* row, const QString& rowName, const QString& reason)
{
    // The name comes separately because the row may be gone by now; the signal is sent either way.
    if (row)
        row->setDownloadError(reason);
    emit downloadFailed(rowName, reason);
}

void EngineModelCatalogue::setModels(const QList<SottovoxModel*>& models)
{
    // The lists are compared by pointer, so a row edited in place does not emit modelsChanged().
    if (m_models == models)
        return;
    m_models = models;
    emit modelsChanged();
}

bool EngineModelCatalogue::publishMergedWithStore(const QList<SottovoxModel*>& builtIns, ModelType type,
                                                  const QString& fetchFailure)
{
    Result<QList<SottovoxModel*>> stored = m_modelContext.fetchAll<SottovoxModel>();
    if (!stored) {
        printLine(fetchFailure + stored.error().description);
        for (SottovoxModel* row : builtIns)
            row->setModelType(type);
        setModels(builtIns);
        return false;
    }
    // If two stored rows share an id, the later one in the fetched list wins. A stored row whose
    // id is not built in is not published.
    QHash<QString, SottovoxModel*> storedById;
    for (SottovoxModel* row : stored.value())
        storedById.insert(row->id(), row);
    QList<SottovoxModel*> rows;
    for (SottovoxModel* builtIn : builtIns) {
        // The stored row itself is published, so what the setters below do not touch, such as its
        // download state, is kept.
        SottovoxModel* row = storedById.value(builtIn->id(), builtIn);
        row->setModelType(type);
        row->setDesc(builtIn->desc());
        row->setRecommended(builtIn->recommended());
        row->setDeprecated(builtIn->deprecated());
        row->setRepo(builtIn->repo());
        row->setDistilled(builtIn->distilled());
        row->setUnavailableReason(builtIn->unavailableReason());
        rows.append(row);
    }
    setModels(rows);
    return true;
}

bool EngineModelCatalogue::replaceListedRecord(const QString& id, QList<SottovoxModel*>& builtIns,
                                               const std::function<SottovoxModel*(int)>& makeRow,
                                               const QString& saveFailure)
{
    // Work happens on a copy, so that setModels() can still see the difference from the published
    // list.
    QList<SottovoxModel*> rows = m_models;
    const auto listed = std::find_if(rows.begin(), rows.end(), [&](SottovoxModel* row) { return row->id() == id; });
    if (listed == rows.end())
        return false;
    SottovoxModel* record = *listed;
    // A row may be listed without being stored, as a built-in row is; then there is nothing to
    // delete.
    const bool inStore = record->modelContext() == &m_modelContext;
    if (inStore) {
        m_modelContext.remove(record);
        if (Status failed = m_modelContext.save()) {
            printLine(saveFailure + failed->description);
            return false;
        }
    }
    // The context destroys a deleted record, so a built-in row that was stored is made anew.
    const qsizetype builtInIndex = builtIns.indexOf(record);
    if (inStore && builtInIndex >= 0)
        builtIns[builtInIndex] = makeRow(int(builtInIndex));
    // Searched by id after any remake, so the fresh row is found rather than the deleted record.
    const auto replacement = std::find_if(builtIns.begin(), builtIns.end(), [&](SottovoxModel* row) { return row->id() == id; });
    if (replacement == builtIns.end())
        return false;
    *listed = *replacement;
    (*replacement)->setIsDownloaded(false);
    (*replacement)->setDownloadedAt(std::nullopt);
    (*replacement)->setProgress(std::nullopt);
    setModels(rows);
    return true;
}
