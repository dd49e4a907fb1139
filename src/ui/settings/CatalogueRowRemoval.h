#pragma once

#include <QString>

class EngineModelCatalogue;
class ModelContext;
class SottovoxModel;

// Deletes a downloaded model of an engine whose catalogue has no removal of its own: its folder (only
// inside the engine's model folder), then its stored record; the catalogue keeps a fresh row of the same
// model, not downloaded, in its place. Any failure leaves the row as it was.
class CatalogueRowRemoval {
public:
    struct Messages {
        QString removed;       // followed by the path
        QString removeFailed;  // followed by the error
        QString recordFailed;  // followed by the error
    };

    CatalogueRowRemoval() = delete;

    static void remove(EngineModelCatalogue& catalogue, ModelContext& context, SottovoxModel& row,
                       const QString& modelFolder, const Messages& messages);
};
