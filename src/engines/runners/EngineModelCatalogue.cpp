#include "engines/runners/EngineModelCatalogue.h"

#include "model/SottovoxModel.h"

EngineModelCatalogue::EngineModelCatalogue(ModelContext& modelContext, QObject* parent)
    : QObject(parent), m_modelContext(modelContext)
{
}

void EngineModelCatalogue::setModels(const QList<SottovoxModel*>& models)
{
    if (m_models == models)
        return;
    m_models = models;
    emit modelsChanged();
}
