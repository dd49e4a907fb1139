#pragma once

#include "engines/runners/EngineModelCatalogue.h"

// The model catalogue of the Whisper-on-CoreML engine. That engine is not part of this system yet, so the
// catalogue starts empty.
class SottovoxModelVM : public EngineModelCatalogue {
    Q_OBJECT
public:
    explicit SottovoxModelVM(ModelContext& modelContext, QObject* parent = nullptr);
};
