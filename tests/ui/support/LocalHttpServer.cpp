/*
 * Accepts loopback connections and answers each from its first line alone: the path is looked up
 * in the route table, one reply is written and the connection is closed.
 */
#include "LocalHttpServer.h"

#include <QTcpSocket>

LocalHttpServer::LocalHttpServer()
{
    // Port 0 lets the system choose a free port, so callers have to take the address from url().
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
}

QUrl LocalHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void LocalHttpServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LocalHttpServer::answer(QTcpSocket* socket)
{
    // Data may arrive before the first line is complete, or go on arriving after the reply; the
    // property keeps a socket from being answered or counted twice.
    if (!socket->canReadLine() || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = socket->readLine().trimmed().split(' ');
    // "GET /a HTTP/1.1" gives "/a"; a line without a second word gives an empty path.
    const QString path = requestLine.value(1);
    ++m_requestCount;
    const Response response = m_routes.value(path, Response{404, "not found", "text/plain"});
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    reply += "Content-Type: " + response.contentType + "\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n" + response.body;
    socket->write(reply);
    // Qt closes the socket only after the pending reply has been written.
    socket->disconnectFromHost();
}
