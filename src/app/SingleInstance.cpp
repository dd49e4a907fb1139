#include "app/SingleInstance.h"

#include "model/Console.h"
#include "platform/InstanceSocket.h"

#include <QFile>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int connectTimeoutMs = 1000;
// A running instance that takes no bytes for this long is taken to be hung.
constexpr int handOverTimeoutMs = 30000;

// Holds the lock file beside the socket for one claim; launches at once wait here for each other.
class ClaimTurn {
public:
    explicit ClaimTurn(const QString& socketName)
    {
        const QString path = socketName + QStringLiteral(".lock");
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        int locked = -1;
        while (m_fd >= 0 && (locked = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0)
            printLine(QStringLiteral("SingleInstance: cannot lock ") + path + QStringLiteral(": ")
                      + QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~ClaimTurn()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ClaimTurn(const ClaimTurn&) = delete;
    ClaimTurn& operator=(const ClaimTurn&) = delete;

private:
    int m_fd = -1;
};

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

// Under the lock, a connection that fails means no instance listens: one that listens keeps doing so until it
// ends, and no other launch can start listening meanwhile.
bool SingleInstance::claim(const LaunchRequest& request)
{
    const ClaimTurn turn(m_name);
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
    socket.write(request.encoded());
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(handOverTimeoutMs)) {
    }
    if (socket.bytesToWrite() > 0)
        printLine(QStringLiteral("SingleInstance: the running instance did not take the request: ") + socket.errorString());
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::readRequest()
{
    while (QLocalSocket* client = m_server.nextPendingConnection()) {
        // Qt reads no further ahead than one line's cap, and each read is handled as it comes.
        client->setReadBufferSize(LaunchRequestReader::maxLineBytes);
        m_readers.insert(client, std::make_shared<LaunchRequestReader>(LaunchRequestReader::Handlers{
                                     [this](const LaunchRequest& request) { emit launched(request); },
                                     [this](const QString& jobId) { emit jobStored(jobId); }}));
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QObject::destroyed, this, [this, client] { m_readers.remove(client); });
        connect(client, &QLocalSocket::readyRead, this, [this, client] { drain(client); });
        drain(client);
    }
}

void SingleInstance::drain(QLocalSocket* client)
{
    // Held here, so a handler that lets other connections in cannot pull the reader away.
    const std::shared_ptr<LaunchRequestReader> reader = m_readers.value(client);
    if (!reader)
        return;
    const QByteArray bytes = client->readAll();
    if (const Status refused = reader->feed(bytes)) {
        printLine(QStringLiteral("SingleInstance: refused a request: ") + refused->description);
        m_readers.remove(client);
        client->abort();
    }
}
