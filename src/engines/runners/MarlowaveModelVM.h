#pragma once

#include "engines/runners/EngineModelCatalogue.h"
#include "model/Scheduler.h"

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>

class ModelContext;
class SottovoxModel;

// The catalogue of the two Parakeet models: the built-in rows merged with the stored ones, downloads
// through the speech package into its models root with a simulated progress bar (the package reports
// none), and removal inside that root only. Built-in rows live in memory until their download succeeds.
class MarlowaveModelVM : public EngineModelCatalogue {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds tickInterval{500};
    static constexpr double progressCeiling = 0.95;

    explicit MarlowaveModelVM(ModelContext& modelContext, QObject* parent = nullptr);
    // Runs fetchModels() once control returns to the event loop; the scheduler drives the progress bars.
    MarlowaveModelVM(ModelContext& modelContext, Scheduler& scheduler, QObject* parent = nullptr);
    ~MarlowaveModelVM() override;

    QList<SottovoxModel*> initialModels() const { return m_initialModels; }
    // The speech package's models root, where every Parakeet version has its folder.
    static QString modelRoot();
    // Ticks of the simulated progress before it reaches its ceiling.
    static int progressTicks(const QString& id);
    bool hasProgressTimer(const QString& id) const { return m_timers.contains(id); }

    void fetchModels();
    // Starts the row's download and returns at once; does nothing while one is running.
    Q_INVOKABLE void downloadModel(SottovoxModel* row);
    // Removes the row's folder (only inside the model root), then its record.
    Q_INVOKABLE void deleteModelFiles(SottovoxModel* row);
    void removeModelRecord(SottovoxModel* row);

signals:
    void changed();
    // The download of the row with this id has ended, whatever the outcome.
    void downloadEnded(const QString& id);

private:
    struct Timer {
        Scheduler::TaskId task = 0;
        int counter = 0;
        int ticks = 0;
    };

    SottovoxModel* listedRow(const QString& id) const;
    void startProgressTimer(const QString& id);
    void stopProgressTimer(const QString& id);
    void tick(const QString& id);
    void downloadFinished(const QString& id, SottovoxModel* row, const QString& folder, const QString& failure);

    ModelContext& m_modelContext;
    Scheduler& m_scheduler;
    QList<SottovoxModel*> m_initialModels;
    QHash<QString, Timer> m_timers;
};
