/*
 * Swaps the process's standard output and error for a pipe and reads it on a thread of its own.
 * start() saves the original descriptors and puts the pipe in their place; readUntilClosed()
 * echoes each chunk to the original output and queues its text for the sink. stop() restores the
 * descriptors, which ends the reader, joins it and then delivers what is still queued.
 */
#include "app/LogCapture.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Reads errno, so it has to be called straight after the failing call.
AppError systemError(const char* what)
{
    return AppError{QStringLiteral("LogCapture"), errno,
        QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)))};
}

} // namespace

Result<std::unique_ptr<LogCapture>> LogCapture::start(QObject* context, Sink sink)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return systemError("pipe");
    // Text still buffered from before goes to the original output rather than into the pipe.
    std::fflush(stdout);
    std::fflush(stderr);
    const int originalStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    const int originalStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    // A reader that goes away must not kill the process through a write to a closed pipe.
    std::signal(SIGPIPE, SIG_IGN);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    if (originalStdout < 0 || originalStderr < 0 || ::dup2(fds[1], STDOUT_FILENO) < 0
        || ::dup2(fds[1], STDERR_FILENO) < 0) {
        // Built before the closes below, which could change errno.
        const AppError error = systemError("dup");
        for (int fd : {fds[0], fds[1], originalStdout, originalStderr})
            if (fd >= 0)
                ::close(fd);
        return error;
    }
    ::close(fds[1]);
    // Without buffering, printed text enters the pipe at once and not when a buffer fills.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return std::unique_ptr<LogCapture>(new LogCapture(context, std::move(sink), fds[0], originalStdout, originalStderr));
}

LogCapture::LogCapture(QObject* context, Sink sink, int readFd, int originalStdout, int originalStderr)
    : m_context(context), m_sink(std::move(sink)), m_readFd(readFd), m_originalStdout(originalStdout),
      m_originalStderr(originalStderr)
{
    m_reader = std::thread([this] { readUntilClosed(); });
}

LogCapture::~LogCapture()
{
    stop();
}

void LogCapture::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    std::fflush(stdout);
    std::fflush(stderr);
    // Has to come before the join: the reader ends at the pipe's end, which it sees only once the
    // write ends are closed.
    giveBackDescriptors();
    m_reader.join();
    ::close(m_readFd);
    ::close(m_originalStdout);
    ::close(m_originalStderr);
    QCoreApplication::sendPostedEvents(m_context, QEvent::MetaCall);
}

void LogCapture::giveBackDescriptors() const
{
    // Restoring both descriptors closes the pipe's last write end, so the reader sees its end;
    // after a read failure it keeps writers from blocking on a pipe nobody empties.
    ::dup2(m_originalStdout, STDOUT_FILENO);
    ::dup2(m_originalStderr, STDERR_FILENO);
}

void LogCapture::readUntilClosed()
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    char buffer[chunkSize];
    for (;;) {
        pollfd watched{m_readFd, POLLIN, 0};
        // An interrupted poll goes on to the read, which does not block and at worst gives EAGAIN.
        if (::poll(&watched, 1, -1) < 0 && errno != EINTR)
            return giveBackDescriptors();
        const ssize_t count = ::read(m_readFd, buffer, sizeof buffer);
        if (count == 0)
            return;
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            const QByteArray line = "copyLogs read error: " + QByteArray::number(errno) + "\n";
            echo(line.constData(), line.size());
            return giveBackDescriptors();
        }
        echo(buffer, count);
        // The decoder keeps an unfinished character: with C3 at the end of one chunk and A9 at the
        // start of the next, the second call yields é.
        const QString text = decoder.decode(QByteArrayView(buffer, count));
        if (!text.isEmpty())
            QMetaObject::invokeMethod(m_context, [sink = m_sink, text] { sink(text); }, Qt::QueuedConnection);
    }
}

void LogCapture::echo(const char* bytes, long length) const
{
    while (length > 0) {
        // write may take fewer bytes than asked, so the loop goes on with the rest: of 4096 with
        // 1000 written, 3096 remain.
        const ssize_t written = ::write(m_originalStdout, bytes, size_t(length));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        length -= written;
    }
}
