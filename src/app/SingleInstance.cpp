/*
 * Keeps one listening instance per socket name: a new launch either passes its request to the
 * process already listening or tries to become the listener itself. That choice is made under a
 * file lock. From then on each incoming connection gets its own reader, which is fed as bytes
 * arrive and whose results leave as the launched and jobStored signals.
 */
#include "app/SingleInstance.h"

#include "app/LaunchRequestReader.h"
#include "model/Console.h"
#include "platform/InstanceSocket.h"

#include <QFile>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int connectTimeoutMs = 1000;
// A running instance may be busy for a moment; a whole request still goes over, however long.
constexpr int writeTimeoutMs = 30000;

// Held while a launch decides whether it is the first, so two launches at once never both listen.
class ClaimLock {
public:
    explicit ClaimLock(const QString& socketName)
        : m_fd(::open(QFile::encodeName(socketName + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (m_fd < 0)
            return;
        // A signal can interrupt the wait with EINTR; only then is the lock tried again.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~ClaimLock()
    {
        // Closing the descriptor releases the flock; the lock file itself stays on disk.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ClaimLock(const ClaimLock&) = delete;
    ClaimLock& operator=(const ClaimLock&) = delete;

private:
    int m_fd;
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

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim(const LaunchRequest& request)
{
    const ClaimLock lock(m_name);
    if (handToRunningInstance(request))
        return false;
    // Nobody answered, so a socket file left behind by a crashed process is cleared first; it
    // would otherwise make listen fail.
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
    // One wait may send only part of the request, so it repeats until the buffer is empty; the
    // timeout applies to each wait, not to the whole transfer.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(writeTimeoutMs)) {
    }
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::readRequest()
{
    while (QLocalSocket* client = m_server.nextPendingConnection()) {
        auto reader = std::make_shared<LaunchRequestReader>(LaunchRequestReader::Handlers{
            [this](const LaunchRequest& request) { emit launched(request); },
            [this](const QString& jobId) { emit jobStored(jobId); }});
        m_readers.insert(client, reader);
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QObject::destroyed, this, [this, client] { m_readers.remove(client); });
        connect(client, &QLocalSocket::readyRead, this, [this, client] { drain(client); });
        // Bytes may have arrived before readyRead was connected, and no further signal need follow
        // for them.
        drain(client);
    }
}

void SingleInstance::drain(QLocalSocket* client)
{
    // This shared copy keeps the reader alive through feed even if its map entry goes meanwhile.
    const std::shared_ptr<LaunchRequestReader> reader = m_readers.value(client);
    if (!reader)
        return;
    if (const Status refused = reader->feed(client->readAll())) {
        printLine(QStringLiteral("SingleInstance: refused a request: ") + refused->description);
        m_readers.remove(client);
        client->abort();
    }
}
