#pragma once

#include "model/ModelType.h"
#include "model/SottovoxModel.h"

#include <QList>
#include <QObject>

#include <functional>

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
    // A download ended without the model; message says why (it is also kept on the row).
    void downloadFailed(const QString& rowName, const QString& message);

protected:
    EngineModelCatalogue(ModelContext& modelContext, QObject* parent);

    // Marks the row as downloading from nothing yet; false, changing nothing, when there is no row or it
    // is downloading already.
    static bool startDownloading(SottovoxModel* row);
    // Keeps the failure (a sentence for the user) on the row, when there still is one, and tells whoever
    // shows it.
    void reportDownloadFailure(SottovoxModel* row, const QString& rowName, const QString& reason);

    // Publishes the built-in rows in order, each replaced by the stored row of its id with the catalogue's
    // own fields copied on. When the store cannot be read, prints fetchFailure with the reason, publishes
    // the built-in rows alone and answers false.
    bool publishMergedWithStore(const QList<SottovoxModel*>& builtIns, ModelType type, const QString& fetchFailure);
    // Deletes the listed row of this id from the store and lists its built-in row, not downloaded, in its
    // place; a built-in row that was the deleted record is made anew by makeRow(index). Prints saveFailure
    // with the reason and changes nothing when the store cannot save; false when nothing changed.
    bool replaceListedRecord(const QString& id, QList<SottovoxModel*>& builtIns,
                             const std::function<SottovoxModel*(int)>& makeRow, const QString& saveFailure);

private:
    ModelContext& m_modelContext;
    QList<SottovoxModel*> m_models;
};
