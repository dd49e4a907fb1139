#pragma once

#include "model/Result.h"
#include "model/Scheduler.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// One model-file transfer. The body streams into a temporary file beside the destination, which is
// renamed into place only when the server answered 2xx, the body arrived whole and it starts with the
// ggml magic; any failure discards the temporary file and leaves the destination as it was. A transfer
// that receives nothing for the idle timeout fails, so a stalled server cannot hold it for ever.
class WhisperCppDownload : public QObject {
    Q_OBJECT

public:
    struct Transfer {
        QUrl source;
        QString destination;
        std::chrono::milliseconds idleTimeout;
    };

    WhisperCppDownload(QNetworkAccessManager& network, Scheduler& scheduler, Transfer transfer,
                       QObject* parent = nullptr);
    // Deleting a running download cancels it quietly.
    ~WhisperCppDownload() override;

    // Emits exactly one of succeeded(), failed() or saveFailed(), possibly before returning.
    void start();

signals:
    // The completed fraction, 0.0 to 1.0, while the size of the body is known; at most once a thousandth.
    void progressed(double fraction);
    void succeeded();
    // The transfer or its body was unusable.
    void failed(const AppError& error);
    // The body was good but could not be put in place.
    void saveFailed(const AppError& error);

private:
    void receive();
    void reportProgress();
    void finish();
    Status transferFailure() const;
    void watchIdle(std::chrono::milliseconds wait);
    void checkIdle();
    void dropReply();

    QNetworkAccessManager& m_network;
    Scheduler& m_scheduler;
    Transfer m_transfer;
    std::unique_ptr<QSaveFile> m_file;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_head;
    qint64 m_received = 0;
    int m_reportedPermille = 0;
    QDateTime m_lastActivity;
    std::optional<Scheduler::TaskId> m_idleCheck;
};
