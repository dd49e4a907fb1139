#include "app/SingleInstance.h"

#include "platform/InstanceSocket.h"
#include "model/Console.h"

#include <QLocalSocket>


namespace {

constexpr int connectTimeoutMs = 1000;
// One request is lines of "file URL" and "sheet NAME", ended by "activate". URLs are percent-encoded, so
// no line break of a file name can end a line early.
const QByteArray filePrefix = QByteArrayLiteral("file ");
const QByteArray sheetPrefix = QByteArrayLiteral("sheet ");
const QByteArray activateLine = QByteArrayLiteral("activate");

QByteArray encode(const LaunchRequest& request)
{
    QByteArray bytes;
    for (const QUrl& file : request.files)
        bytes += filePrefix + file.toEncoded() + '\n';
    if (!request.sheet.isEmpty())
        bytes += sheetPrefix + request.sheet.toUtf8() + '\n';
    return bytes + activateLine + '\n';
}

} // namespace

Result<QString> SingleInstance::defaultName()
{
    return InstanceSocket::defaultName();
}

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent), m_name(name)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::readRequest);
}

bool SingleInstance::claim(const LaunchRequest& request)
{
    if (handToRunningInstance(request))
        return false;
    QLocalServer::removeServer(m_name);
    if (!m_server.listen(m_name))
        printLine(QStringLiteral("SingleInstance: cannot listen on ") + m_name + QStringLiteral(": ") + m_server.errorString());
    return true;
}

bool SingleInstance::handToRunningInstance(const LaunchRequest& request) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(encode(request));
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::readRequest()
{
    while (QLocalSocket* client = m_server.nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QObject::destroyed, this, [this, client] { m_pending.remove(client); });
        connect(client, &QLocalSocket::readyRead, this, [this, client] { drain(client); });
        drain(client);
    }
}

void SingleInstance::drain(QLocalSocket* client)
{
    while (client->canReadLine()) {
        const QByteArray line = client->readLine().chopped(1);
        LaunchRequest& request = m_pending[client];
        if (line.startsWith(filePrefix)) {
            request.files << QUrl::fromEncoded(line.mid(filePrefix.size()));
        } else if (line.startsWith(sheetPrefix)) {
            request.sheet = QString::fromUtf8(line.mid(sheetPrefix.size()));
        } else if (line.startsWith(InstanceSocket::storedPrefix)) {
            emit jobStored(QString::fromUtf8(line.mid(InstanceSocket::storedPrefix.size())));
        } else if (line == activateLine) {
            emit launched(m_pending.take(client));
        }
    }
}
