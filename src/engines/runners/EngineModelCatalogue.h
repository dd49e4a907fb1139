#pragma once

#include "model/SottovoxModel.h"

#include <QList>
#include <QObject>

class ModelContext;

// The published rows of one engine's model catalogue, in catalogue order.
class EngineModelCatalogue : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<SottovoxModel*> models READ models WRITE setModels NOTIFY modelsChanged)

public:
    QList<SottovoxModel*> models() const { return m_models; }
    void setModels(const QList<SottovoxModel*>& models);

signals:
    void modelsChanged();

protected:
    EngineModelCatalogue(ModelContext& modelContext, QObject* parent);

private:
    ModelContext& m_modelContext;
    QList<SottovoxModel*> m_models;
};
