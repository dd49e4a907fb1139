/*
 * Removes a model in three steps, folder, stored record and catalogue row, and stops at the first
 * that fails. The row is replaced rather than changed, by a copy marked as not downloaded.
 */
#include "ui/settings/CatalogueRowRemoval.h"

#include "engines/runners/EngineModelCatalogue.h"
#include "model/Console.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "ui/settings/ModelFolderGuard.h"

#include <QFileInfo>

namespace {

SottovoxModel* notDownloadedCopy(const SottovoxModel& row, QObject* owner)
{
    auto* copy = new SottovoxModel(row.id(), row.name(), row.volumn(), row.desc(), row.filename(), false, std::nullopt,
                                   row.modelType(), row.deprecated(), row.recommended());
    copy->setRepo(row.repo());
    copy->setDistilled(row.distilled());
    copy->setParent(owner);
    return copy;
}

} // namespace

void CatalogueRowRemoval::remove(EngineModelCatalogue& catalogue, ModelContext& context, SottovoxModel& row,
                                 const QString& modelFolder, const Messages& messages)
{
    // A row without a folder name, or whose folder is already gone, skips the disk step but still
    // loses its record.
    if (const std::optional<QString> folder = row.modelFolderName(); folder && QFileInfo::exists(*folder)) {
        if (Status failed = ModelFolderGuard::remove(modelFolder, *folder)) {
            printLine(messages.removeFailed + failed->description);
            return;
        }
        printLine(messages.removed + *folder);
    }
    QList<SottovoxModel*> rows = catalogue.models();
    // The position is taken while the row surely exists; after the save only the index is used.
    const qsizetype at = rows.indexOf(&row);
    // Made first: saving the removal may destroy the record.
    SottovoxModel* fresh = notDownloadedCopy(row, &catalogue);
    // A row that does not belong to this context has no record here to remove.
    if (row.modelContext() == &context) {
        context.remove(&row);
        if (Status failed = context.save()) {
            printLine(messages.recordFailed + failed->description);
            delete fresh;
            return;
        }
    }
    // An unlisted row has no place to refill, so the copy is dropped.
    if (at < 0) {
        delete fresh;
        return;
    }
    rows[at] = fresh;
    catalogue.setModels(rows);
}
