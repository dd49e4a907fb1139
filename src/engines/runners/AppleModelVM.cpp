#include "engines/runners/AppleModelVM.h"

AppleModelVM::AppleModelVM(ModelContext& modelContext, QObject* parent) : EngineModelCatalogue(modelContext, parent) {}
