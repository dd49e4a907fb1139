/*
 * Answers each HTTP connection with one canned response from the route table, logging its Range
 * header. A new socket is wired to answer(), which waits for the whole request head, picks the
 * route's next response, applies the range and writes the reply. It then either closes the
 * connection or keeps it in the stalled list, which the last two methods work on.
 */
#include "ModelFileServer.h"

#include <QTcpSocket>

#include <algorithm>

ModelFileServer::ModelFileServer()
{
    // Port 0 lets the system pick a free port, which baseUrl() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &ModelFileServer::accept);
}

QUrl ModelFileServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void ModelFileServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ModelFileServer::answer(QTcpSocket* socket)
{
    if (!socket->canReadLine() || socket->property("answered").toBool())
        return;
    // Peeking leaves an incomplete head in the socket's buffer, so the next readyRead sees it
    // again from the start.
    const QByteArray request = socket->peek(socket->bytesAvailable());
    if (!request.contains("\r\n\r\n"))
        return;
    socket->setProperty("answered", true);
    const QString path = QString::fromUtf8(socket->readLine().trimmed().split(' ').value(1));
    QByteArray range;
    for (QByteArray line = socket->readLine(); !line.trimmed().isEmpty(); line = socket->readLine())
        if (line.toLower().startsWith("range:"))
            range = line.mid(6).trimmed();
    m_ranges.append(range);
    ++m_requestCount;
    QList<Response>& turns = m_routes[path];
    Response response = turns.isEmpty() ? Response{404, "<html>Not Found</html>", "text/html", {}}
                                        : turns.size() > 1 ? turns.takeFirst() : turns.first();
    // Looking up an unknown path inserted an empty list, which is dropped again here.
    if (turns.isEmpty())
        m_routes.remove(path);
    const qint64 total = response.announcedLength.value_or(response.body.size());
    // -1 means no range applies. With a total of 10, "bytes=4-" gives 206, "bytes 4-9/10" and
    // length 6, while "bytes=10-" gives 416.
    qint64 first = -1;
    if (response.status == 200 && response.ranges && range.startsWith("bytes=") && range.endsWith("-"))
        first = range.mid(6, range.size() - 7).toLongLong();
    if (first >= total)
        response = Response{416, "Range Not Satisfiable", "text/plain", {}};
    QByteArray head;
    if (first >= 0 && first < total) {
        head = "HTTP/1.1 206 Partial Content\r\n";
        head += "Content-Range: bytes " + QByteArray::number(first) + "-" + QByteArray::number(total - 1) + "/"
            + QByteArray::number(total) + "\r\n";
        response.body = response.body.mid(first);
        // Counted from the announced total, so a transfer cut short stays short when resumed.
        response.announcedLength = total - first;
    } else {
        head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    }
    head += "Content-Type: " + response.contentType + "\r\n";
    if (!response.location.isEmpty())
        head += "Location: " + response.location + "\r\n";
    if (response.sized)
        head += "Content-Length: " + QByteArray::number(response.announcedLength.value_or(response.body.size())) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + response.body);
    if (response.stall)
        m_stalled.append(socket);
    else
        socket->disconnectFromHost();
}

void ModelFileServer::sendToStalled(const QByteArray& bytes)
{
    // The pointers turn null once a disconnected socket is deleted.
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_stalled))
        if (socket)
            socket->write(bytes);
}

int ModelFileServer::openStalledCount() const
{
    return int(std::count_if(m_stalled.begin(), m_stalled.end(), [](const QPointer<QTcpSocket>& socket) {
        return socket && socket->state() == QAbstractSocket::ConnectedState;
    }));
}
