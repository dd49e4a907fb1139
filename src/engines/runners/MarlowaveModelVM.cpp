#include "engines/runners/MarlowaveModelVM.h"

MarlowaveModelVM::MarlowaveModelVM(ModelContext& modelContext, QObject* parent) : EngineModelCatalogue(modelContext, parent) {}
