#include "app/SingleInstance.h"

#include "model/Console.h"

#include <QFileInfo>
#include <QLocalSocket>

#include <unistd.h>

namespace {

constexpr int connectTimeoutMs = 1000;
const QByteArray activateRequest = QByteArrayLiteral("activate\n");

} // namespace

QString SingleInstance::defaultName()
{
    // The session's runtime folder is private to the user; without one the name carries the user's id.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/scrivora.socket");
    return QStringLiteral("scrivora-") + QString::number(::getuid());
}

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent), m_name(name)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::readRequest);
}

bool SingleInstance::claim()
{
    if (activateRunningInstance())
        return false;
    QLocalServer::removeServer(m_name);
    if (!m_server.listen(m_name))
        printLine(QStringLiteral("SingleInstance: cannot listen on ") + m_name + QStringLiteral(": ") + m_server.errorString());
    return true;
}

bool SingleInstance::activateRunningInstance() const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(activateRequest);
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::readRequest()
{
    while (QLocalSocket* client = m_server.nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        auto drain = [this, client] {
            while (client->canReadLine()) {
                if (client->readLine() == activateRequest)
                    emit activationRequested();
            }
        };
        connect(client, &QLocalSocket::readyRead, this, drain);
        drain();
    }
}
