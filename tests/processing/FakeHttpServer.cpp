/*
 * Collects a request's bytes until they are complete, stores the parsed request and answers it
 * through the handler. Bytes go from readFrom into a buffer per socket, then into m_requests, and
 * answer writes the handler's reply. While holding is on, a request is stored and announced but
 * gets no reply, and the server leaves its connection open.
 */
#include "FakeHttpServer.h"

#include <QHostAddress>

FakeHttpServer::FakeHttpServer(Handler handler) : m_handler(std::move(handler))
{
    // Port 0 lets the system choose a free port, which baseUrl reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString FakeHttpServer::baseUrl() const
{
    return QString("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void FakeHttpServer::readFrom(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Without the header the value is empty and converts to 0, so the request is complete at the
    // blank line.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // buffer refers to this map entry, so it must not be used after the removal.
    m_buffers.remove(socket);
    m_requests.append(request);
    if (!m_hold)
        answer(socket, request);
    emit requestReceived();
}

void FakeHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    const Response response = m_handler(request);
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    reply += "Content-Type: application/json\r\nConnection: close\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
    socket->write(reply);
    socket->disconnectFromHost();
}
