#pragma once

#include "model/DeepLPlan.h"
#include "model/Result.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// One request to the DeepL API version 2: texts form-encoded in one POST, translations back in order.
// The key travels only in the Authorization header and appears in no message.
class DeepLClient : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(Result<QStringList>)>;

    static const QUrl freeEndpoint;
    static const QUrl paidEndpoint;

    explicit DeepLClient(QObject* parent = nullptr);

    // Where requests go; tests point both plans at a local server.
    void setEndpoints(const QUrl& free, const QUrl& paid);
    QUrl endpoint(DeepLPlan plan) const { return plan == DeepLPlan::free ? m_free : m_paid; }

    // The form body: one "text" field per text, "source_lang" unless the source is unknown, "target_lang".
    static QByteArray formBody(const QStringList& texts, const std::optional<QString>& source, const QString& target);

    // Sends one request; done is called once, on this thread. abort() ends the request in flight.
    void translate(const QStringList& texts, const std::optional<QString>& source, const QString& target,
                   DeepLPlan plan, const QString& apiKey, Completion done);
    void abort();

private:
    static Result<QStringList> readReply(QNetworkReply& reply);
    static QString statusMessage(int status);

    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    QUrl m_free = freeEndpoint;
    QUrl m_paid = paidEndpoint;
};
