#pragma once

#include "model/Result.h"
#include "model/SottovoxModel.h"

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class ModelContext;
class WhisperCppDownload;

// The catalogue of ggml model files for the whisper.cpp engine: the built-in rows merged with the stored
// ones, downloads with live progress, removal, and where each model file lives on disk.
//
// Built-in rows live in memory until their download succeeds; then they are inserted into the store.
// Views follow each row's own changed() and the catalogue's changed(); models is rebuilt only by
// loadModels() and when a deleted row's object is replaced by a fresh built-in one.
class WhisperCppModelVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<SottovoxModel*> models READ models NOTIFY modelsChanged)

public:
    // Runs loadModels() once control returns to the event loop.
    explicit WhisperCppModelVM(ModelContext& modelContext, QObject* parent = nullptr);
    // Running downloads end with the catalogue; their temporary files are discarded.
    ~WhisperCppModelVM() override;

    QList<SottovoxModel*> models() const { return m_models; }
    QList<SottovoxModel*> initialModels() const { return m_initialModels; }

    // Lists the built-in rows that are not deprecated, each replaced by its stored twin when there is one.
    void loadModels();
    // Starts the download of the row's file and returns at once; does nothing while one is running.
    Q_INVOKABLE void downloadModel(SottovoxModel* row);
    // Removes the row's file and its stored record.
    Q_INVOKABLE void deleteModel(SottovoxModel* row);

    static Result<QUrl> downloadURL(const SottovoxModel& row);
    // "<data folder>/whisper-cpp-model/<filename>.ggml"; none when the folder cannot be made.
    static std::optional<QUrl> modelFileURL(const SottovoxModel& row);

signals:
    void modelsChanged();
    // A row's download state changed.
    void changed();

private:
    void follow(WhisperCppDownload* download, SottovoxModel* row);
    void finishDownload(const QString& id);
    void failDownload(SottovoxModel* row, const QString& message);
    void stopDownloading(SottovoxModel* row);
    void completeDownload(SottovoxModel* row);
    void replaceDeletedRow(SottovoxModel* row);

    ModelContext& m_modelContext;
    QNetworkAccessManager m_network;
    QList<SottovoxModel*> m_models;
    QList<SottovoxModel*> m_initialModels;
    QHash<QString, QPointer<WhisperCppDownload>> m_downloadTasks;
};
