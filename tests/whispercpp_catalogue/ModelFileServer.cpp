#include "ModelFileServer.h"

#include <QTcpSocket>

#include <algorithm>

ModelFileServer::ModelFileServer()
{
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
    socket->setProperty("answered", true);
    const QString path = QString::fromUtf8(socket->readLine().trimmed().split(' ').value(1));
    ++m_requestCount;
    const Response response = m_routes.value(path, Response{404, "<html>Not Found</html>", "text/html", {}});
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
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
