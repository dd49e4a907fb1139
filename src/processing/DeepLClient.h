#pragma once

#include "model/Result.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// One request to the DeepL API version 2: texts form-encoded in one POST, translations back in order,
// exactly one per text or the request fails.
// The key travels only in the Authorization header and appears in no message.
class DeepLClient : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(Result<QStringList>)>;

    explicit DeepLClient(QObject* parent = nullptr);

    // The form body: one "text" field per text, "source_lang" unless the source is unknown, "target_lang".
    static QByteArray formBody(const QStringList& texts, const std::optional<QString>& source, const QString& target);

    // Sends one request; done is called once, on this thread. abort() ends the request in flight.
    void translate(const QUrl& endpoint, const QString& apiKey, const QStringList& texts,
                   const std::optional<QString>& source, const QString& target, Completion done);
    void abort();

private:
    static Result<QStringList> readReply(QNetworkReply& reply, qsizetype expected);
    static QString statusMessage(int status);

    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
};
