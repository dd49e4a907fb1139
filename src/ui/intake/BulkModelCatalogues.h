#pragma once

#include "engines/runners/EngineModelCatalogue.h"

#include <QList>

// The four engine catalogues the bulk sheet chooses a model from; a missing one counts as empty.
struct BulkModelCatalogues {
    const EngineModelCatalogue* marlowave = nullptr;
    const EngineModelCatalogue* sottovox = nullptr;
    const EngineModelCatalogue* whisperCpp = nullptr;
    const EngineModelCatalogue* apple = nullptr;

    static QList<SottovoxModel*> rows(const EngineModelCatalogue* catalogue)
    {
        return catalogue ? catalogue->models() : QList<SottovoxModel*>();
    }
};
