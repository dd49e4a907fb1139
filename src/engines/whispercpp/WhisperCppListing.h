#pragma once

#include "model/AppError.h"

#include "mlrt/HubDigest.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

// The digest the model hub's tree listing gives for a model file whisper.cpp lists no SHA-1 for, asked at
// the revision the file's address names ("/OWNER/NAME/resolve/REVISION/PATH" after the hub's address):
// GET /api/models/OWNER/NAME/tree/REVISION[/FOLDER]. Which digest counts is mlrt::HubDigest's rule; a
// listing that cannot be had, or gives no digest for the file, fails saying why.
class WhisperCppListing : public QObject {
    Q_OBJECT

public:
    // A listing is text; anything near this size is not one.
    static constexpr qint64 maximumBytes = 64 << 20;

    // A listing that sends nothing for `timeout` fails.
    WhisperCppListing(QNetworkAccessManager& network, std::chrono::milliseconds timeout, QObject* parent = nullptr);

    // Emits exactly one of found() or failed(), possibly before returning; deleting the listing before then
    // cancels it quietly. The token goes only where the hub source allows it.
    void start(const QUrl& source, const QByteArray& token);

signals:
    void found(const mlrt::HubDigest& digest);
    void failed(const AppError& error);

private:
    // Whether the body is still within maximumBytes; past it the request stops and fails.
    bool receive();
    void finish();
    void fail(const QString& why);

    QNetworkAccessManager& m_network;
    std::chrono::milliseconds m_timeout;
    QNetworkReply* m_reply = nullptr;
    QByteArray m_body;
    std::string m_path;
    std::string m_source;
};
