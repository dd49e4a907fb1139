/*
 * Saves a context and turns a failed save into a console line.
 */
#include "model/ModeContextService.h"

#include "model/Console.h"
#include "model/ModelContext.h"

void ModeContextService::saveContext(ModelContext& context)
{
    if (Status failed = context.save())
        printLine("Failed to save context: " + failed->description);
}
