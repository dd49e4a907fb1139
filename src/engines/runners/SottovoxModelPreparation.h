#pragma once

#include "model/Result.h"
#include "model/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class WhisperCppDownload;

// Fetches one whisper.cpp model file and converts it into a model folder the pipeline loads. The file
// downloads by the whisper.cpp engine's rules into a hidden file under the model root; the conversion
// writes a hidden staging folder that is renamed into place only when complete, so a model folder is
// either whole or absent. Progress runs over both steps. Deleting the object cancels it, and whatever it
// left half-done is removed.
class SottovoxModelPreparation : public QObject {
    Q_OBJECT

public:
    // The share of the progress bar given to the download; the conversion fills the rest.
    static constexpr double downloadShare = 0.9;

    struct Paths {
        QUrl source;
        QString modelRoot;
        // One plain folder name under the model root.
        QString folder;
    };

    SottovoxModelPreparation(QNetworkAccessManager& network, Scheduler& scheduler, Paths paths, QObject* parent = nullptr);
    ~SottovoxModelPreparation() override;

    // Emits exactly one of succeeded() or failed(), possibly before returning.
    void start();

    QString modelFilePath() const;
    QString stagingPath() const;
    QString folderPath() const;

signals:
    void progressed(double fraction);
    void succeeded(const QString& folder);
    void failed(const QString& message);

private:
    void convert();
    void finishConversion(const QString& error);
    void fail(const QString& message);
    void discardLeftovers() const;

    QNetworkAccessManager& m_network;
    Scheduler& m_scheduler;
    Paths m_paths;
    QPointer<WhisperCppDownload> m_download;
    bool m_converting = false;
};
