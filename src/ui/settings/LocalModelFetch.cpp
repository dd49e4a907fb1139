/*
 * Asks a local server for its model list and passes the names, or nothing, to a callback. The
 * address, the reading of the body and the prefix of printed lines come from the given
 * LocalModelServer, so the request code is the same for each server. If this object is destroyed
 * during a request, done is not called.
 */
#include "ui/settings/LocalModelFetch.h"

#include "ai/ChatEndpoints.h"
#include "model/Console.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

LocalModelFetch::LocalModelFetch(QObject* parent)
    // A child, not a member: replies still running when the page goes are dropped after its
    // connections, so none of them finishes into a half-destroyed page.
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
}

void LocalModelFetch::fetch(const LocalModelServer& server, const QString& storedUrl,
                            std::function<void(std::optional<QStringList>)> done)
{
    const std::optional<QUrl> address = ChatEndpoints::parse(server.listAddress(storedUrl));
    if (!address) {
        // Here done runs before fetch() returns, unlike after a request.
        done(std::nullopt);
        return;
    }
    QNetworkRequest request(*address);
    request.setTransferTimeout(int(transferTimeout.count()));
    QNetworkReply* reply = m_network->get(request);
    // The server is captured by reference and must outlive the request.
    connect(reply, &QNetworkReply::finished, this, [&server, reply, done = std::move(done)] {
        // Deletion waits for the event loop, because the reply is still emitting its signal and is
        // read on the next line.
        reply->deleteLater();
        done(namesOf(server, *reply));
    });
}

std::optional<QStringList> LocalModelFetch::namesOf(const LocalModelServer& server, QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP response arrived, as with a refused connection. A 404 has one and
    // ends below without a printed line.
    if (!status.isValid()) {
        printLine(server.failurePrefix + reply.errorString());
        return std::nullopt;
    }
    if (status.toInt() != 200)
        return std::nullopt;
    Result<std::optional<QStringList>> names = server.readNames(reply.readAll());
    if (!names) {
        printLine(server.failurePrefix + names.error().description);
        return std::nullopt;
    }
    return names.value();
}
