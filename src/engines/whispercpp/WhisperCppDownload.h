#pragma once

#include "model/PartFile.h"
#include "model/Result.h"
#include "model/Scheduler.h"

#include "mlrt/HubDigest.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class WhisperCppListing;

// One model-file transfer. What the file must hash to is settled first: the SHA-1 whisper.cpp lists for it,
// else the digest the hub's listing gives (WhisperCppListing); without either nothing is fetched. The body
// streams into a part file beside the destination, which is renamed into place only when the server
// answered 2xx, the body has the size the server announced, it reads as a whole whisper.cpp model and it
// matches that digest; any failure discards the part file and leaves the destination as it was.
//
// A busy answer (408, 429, 5xx), a dropped connection or one that sends nothing for the idle timeout is
// tried again after a wait that doubles each time, asking with a Range request for the bytes still
// missing, with If-Range naming the version first answered; a server that ignores the range, or sends a
// changed file whole, starts the file again, and one that says the file changed (412, 416) or answers
// with a range or version other than asked gets one request for the whole file.
//
// Redirects are followed here, not by the network layer, which would pass the hub token on to whatever
// host a redirect names: each request carries the token only where the hub source allows it, and every new
// attempt starts again from the hub's address.
class WhisperCppDownload : public QObject {
    Q_OBJECT

public:
    static constexpr int attempts = 4;
    static constexpr std::chrono::milliseconds firstRetryDelay{1000};
    static constexpr int maxRedirects = 10;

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
    // The completed fraction, 0.0 to 1.0, while the size of the file is known; at most once a thousandth.
    void progressed(double fraction);
    void succeeded();
    // The transfer or its body was unusable.
    void failed(const AppError& error);
    // The body was good but could not be put in place.
    void saveFailed(const AppError& error);

private:
    void settleDigest();
    void requestFromSource();
    void request();
    void follow(const QUrl& target);
    void receive();
    bool startBody();
    void reportProgress();
    void finish();
    void startAfresh();
    void retryOrFail(const AppError& error);
    void verify();
    void place();
    void fail(const AppError& error);
    void watchIdle(std::chrono::milliseconds wait);
    void checkIdle();
    void dropReply();
    void discardPart();
    QString fileName() const;

    QNetworkAccessManager& m_network;
    Scheduler& m_scheduler;
    Transfer m_transfer;
    QUrl m_url;
    int m_redirects = 0;
    QByteArray m_token;
    std::optional<mlrt::HubDigest> m_digest;
    QPointer<WhisperCppListing> m_listing;
    std::optional<PartFile> m_part;
    QFile m_file;
    QPointer<QNetworkReply> m_reply;
    bool m_bodyStarted = false;
    bool m_storing = false;
    bool m_restarted = false;
    bool m_resumeMismatch = false;
    QByteArray m_version;
    int m_failures = 0;
    qint64 m_received = 0;
    std::optional<qint64> m_total;
    std::optional<AppError> m_bodyFailure;
    int m_reportedPermille = 0;
    QDateTime m_lastActivity;
    std::optional<Scheduler::TaskId> m_idleCheck;
    std::optional<Scheduler::TaskId> m_retry;
};
