#pragma once

#include "engines/runners/EngineModelCatalogue.h"
#include "model/Result.h"
#include "model/Scheduler.h"
#include "model/SottovoxModel.h"

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <optional>

class ModelContext;
class WhisperCppDownload;

// The catalogue of ggml model files for the whisper.cpp engine: the built-in rows merged with the stored
// ones, downloads with live progress, cancelling, removal, and where each model file lives on disk.
//
// Built-in rows live in memory until their download succeeds; then they are inserted into the store.
// Views follow each row's own changed() and the catalogue's changed(); models is rebuilt only by
// loadModels() and when a deleted row's object is replaced by a fresh built-in one.
class WhisperCppModelVM : public EngineModelCatalogue {
    Q_OBJECT

public:
    // A download that receives nothing for this long fails.
    static constexpr std::chrono::seconds idleTimeout{60};

    // Runs loadModels() once control returns to the event loop; the scheduler times idle downloads.
    WhisperCppModelVM(ModelContext& modelContext, Scheduler& scheduler, QObject* parent = nullptr);
    // Running downloads end with the catalogue; their temporary files are discarded.
    ~WhisperCppModelVM() override;

    QList<SottovoxModel*> initialModels() const { return m_initialModels; }

    // Lists the built-in rows that are not deprecated, each replaced by its stored twin when there is one.
    void loadModels();
    // Starts the download of the row's file and returns at once; does nothing while one is running.
    Q_INVOKABLE void downloadModel(SottovoxModel* row);
    // Stops the row's running download; the file on disk stays as it was.
    Q_INVOKABLE void cancelDownload(SottovoxModel* row);
    // Removes the row's file and its stored record.
    Q_INVOKABLE void deleteModel(SottovoxModel* row);

    static Result<QUrl> downloadURL(const SottovoxModel& row);
    // "<data folder>/whisper-cpp-model/<filename>.ggml"; none when the folder cannot be made.
    static std::optional<QUrl> modelFileURL(const SottovoxModel& row);

signals:
    // A row's download state changed.
    void changed();
    // The download of the row with this id has ended, whatever the outcome.
    void downloadEnded(const QString& id);

private:
    void follow(WhisperCppDownload* download, SottovoxModel* row);
    void finishDownload(const QString& id);
    void failDownload(const QString& id, SottovoxModel* row, const QString& message);
    void stopDownloading(SottovoxModel* row);
    void completeDownload(SottovoxModel* row);
    void replaceDeletedRow(SottovoxModel* row);

    ModelContext& m_modelContext;
    Scheduler& m_scheduler;
    QNetworkAccessManager m_network;
    QList<SottovoxModel*> m_initialModels;
    QHash<QString, QPointer<WhisperCppDownload>> m_downloadTasks;
};
