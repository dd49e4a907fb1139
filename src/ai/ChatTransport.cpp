/*
 * Posts a JSON body and condenses the network reply into a ChatHttpReply. post does not consult
 * refusal itself, so callers ask it first, as ChatExchange::run does.
 */
#include "ai/ChatTransport.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

bool isLoopback(const QString& host)
{
    if (host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

ChatTransport::ChatTransport(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

std::optional<QString> ChatTransport::refusal(const ChatHttpRequest& request)
{
    if (!request.carriesCredential || request.url.scheme().compare("http", Qt::CaseInsensitive) != 0
        || isLoopback(request.url.host()))
        return std::nullopt;
    return "The API key is not sent to " + request.url.host()
        + " over plain http, where anyone on the way could read it. Use an https:// address.";
}

void ChatTransport::post(const ChatHttpRequest& request, std::function<void(ChatHttpReply)> done)
{
    QNetworkRequest outgoing(request.url);
    outgoing.setTransferTimeout(request.timeoutMs);
    for (const auto& [name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    QNetworkReply* reply = m_network->post(outgoing, QJsonDocument(request.body).toJson(QJsonDocument::Compact));
    // With this object as context, the connection ends with the transport, and done is then not
    // called.
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        // Deletion is deferred because the reply is still emitting the signal that runs this code.
        reply->deleteLater();
        ChatHttpReply result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status is tested before the error because Qt also reports 4xx and 5xx answers as
        // errors. A 404 thus counts as arrived, and its body can still explain the failure.
        if (status.isValid())
            result.status = status.toInt();
        else if (reply->error() == QNetworkReply::OperationCanceledError)
            result.transportError = "The request timed out: the service sent no answer in time.";
        else
            result.transportError = reply->errorString();
        result.body = reply->readAll();
        done(std::move(result));
    });
}
