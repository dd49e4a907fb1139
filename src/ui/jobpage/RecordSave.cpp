/*
 * Saves through the record's model context; a null record or context means nothing is done.
 */
#include "ui/jobpage/RecordSave.h"

#include "model/ModeContextService.h"
#include "model/PersistentRecord.h"

void saveRecordContext(const PersistentRecord* record)
{
    if (ModelContext* context = record ? record->modelContext() : nullptr)
        ModeContextService::saveContext(*context);
}
