#pragma once

#include "engines/runners/EngineModelCatalogue.h"

// The model catalogue of the platform speech engine. That engine is not part of this system yet, so the
// catalogue starts empty.
class AppleModelVM : public EngineModelCatalogue {
    Q_OBJECT
public:
    explicit AppleModelVM(ModelContext& modelContext, QObject* parent = nullptr);
};
