#pragma once

#include "engines/runners/EngineModelCatalogue.h"
#include "model/Result.h"
#include "model/Scheduler.h"

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>

class ModelContext;
class SottovoxModel;
class SottovoxModelPreparation;

// The catalogue of Whisper models for the Whisper-on-CoreML pipeline: the built-in rows merged with the
// stored ones, the upgrade check, downloads with live progress (a public whisper.cpp file, converted on
// this machine into "<data folder>/sottovox-models/<folder>") and removal inside that folder only.
//
// Built-in rows live in memory until their download succeeds; then they enter the store.
class SottovoxModelVM : public EngineModelCatalogue {
    Q_OBJECT

public:
    explicit SottovoxModelVM(ModelContext& modelContext, QObject* parent = nullptr);
    // Runs fetchModels() once control returns to the event loop; the scheduler times idle downloads.
    SottovoxModelVM(ModelContext& modelContext, Scheduler& scheduler, QObject* parent = nullptr);
    // Running downloads end with the catalogue; what they left half-done is removed.
    ~SottovoxModelVM() override;

    QList<SottovoxModel*> initialModels() const { return m_initialModels; }
    // "<data folder>/sottovox-models", made on demand.
    static Result<QString> modelRoot();

    void fetchModels();
    void checkModelsNeedUpgrade();
    // Starts the row's download and returns at once; does nothing while one is running.
    Q_INVOKABLE void downloadModel(SottovoxModel* row);
    // Stops the row's running download.
    Q_INVOKABLE void cancelDownload(SottovoxModel* row);
    // Removes the row's folder (only inside the model root), then its record.
    Q_INVOKABLE void deleteModelFiles(SottovoxModel* row);
    void removeModelRecord(SottovoxModel* row);

signals:
    void changed();
    // The download of the row with this id has ended, whatever the outcome.
    void downloadEnded(const QString& id);

private:
    SottovoxModel* catalogueRow(const QString& id) const;
    void follow(SottovoxModelPreparation* preparation, SottovoxModel* row);
    void endDownload(const QString& id, SottovoxModel* row, const std::optional<QString>& failure);
    void completeDownload(SottovoxModel* row, const QString& folder);

    ModelContext& m_modelContext;
    Scheduler& m_scheduler;
    QNetworkAccessManager m_network;
    QList<SottovoxModel*> m_initialModels;
    QHash<QString, QPointer<SottovoxModelPreparation>> m_preparations;
};
