/*
 * Sends one newline-terminated message with the job's id to the single-instance socket, giving up
 * after a bounded wait.
 */
#include "cli/AppNotice.h"

#include "platform/InstanceSocket.h"

#include <QLocalSocket>

namespace AppNotice {

namespace {

constexpr int connectTimeoutMs = 1000;

}

bool jobStored(const QString& jobId)
{
    const Result<QString> name = InstanceSocket::defaultName();
    if (!name)
        return false;
    QLocalSocket socket;
    socket.connectToServer(name.value());
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(InstanceSocket::storedPrefix + jobId.toUtf8() + '\n');
    // Waits for the write here, with no event loop needed; true means the bytes were written, not
    // that the window acted on them.
    const bool written = socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return written;
}

} // namespace AppNotice
