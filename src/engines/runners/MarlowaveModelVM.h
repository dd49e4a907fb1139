#pragma once

#include "engines/runners/EngineModelCatalogue.h"

// The model catalogue of the Parakeet engine. That engine is not part of this system yet, so the
// catalogue starts empty.
class MarlowaveModelVM : public EngineModelCatalogue {
    Q_OBJECT
public:
    explicit MarlowaveModelVM(ModelContext& modelContext, QObject* parent = nullptr);
};
