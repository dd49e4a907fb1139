#include "engines/runners/SottovoxModelVM.h"

SottovoxModelVM::SottovoxModelVM(ModelContext& modelContext, QObject* parent) : EngineModelCatalogue(modelContext, parent) {}
