/*
 * Records each bus call under a mutex, so the test can read the log while calls are served on
 * another thread. A held screen saver call is stored with its connection and message, which is all
 * answerWith needs to reply later. The login lock is followed through the pipe's read end.
 */
#include "FakeInhibitServices.h"

#include <poll.h>
#include <unistd.h>

QStringList FakeScreenSaver::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

int FakeScreenSaver::unanswered() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_unanswered.size());
}

void FakeScreenSaver::answerWith(uint cookie)
{
    QMutexLocker lock(&m_mutex);
    if (m_unanswered.isEmpty())
        return;
    auto [bus, call] = m_unanswered.takeFirst();
    bus.send(call.createReply(cookie));
}

uint FakeScreenSaver::Inhibit(const QString& applicationName, const QString& reason)
{
    QMutexLocker lock(&m_mutex);
    if (m_holdAnswers) {
        m_calls << QString("Inhibit %1 %2").arg(applicationName, reason);
        // With a delayed reply set, Qt does not send the 0 returned below; the cookie goes out
        // later through the stored message.
        setDelayedReply(true);
        m_unanswered.append({connection(), message()});
        return 0;
    }
    m_calls << QString("Inhibit %1 %2 -> %3").arg(applicationName, reason).arg(m_nextCookie);
    return m_nextCookie++;
}

void FakeScreenSaver::UnInhibit(uint cookie)
{
    QMutexLocker lock(&m_mutex);
    m_calls << QString("UnInhibit %1").arg(cookie);
}

FakeLogin1::FakeLogin1() = default;

FakeLogin1::~FakeLogin1()
{
    if (m_readEnd >= 0)
        ::close(m_readEnd);
}

QStringList FakeLogin1::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

bool FakeLogin1::lockReleased(int timeoutMs) const
{
    QMutexLocker lock(&m_mutex);
    if (m_readEnd < 0)
        return false;
    pollfd watched{m_readEnd, POLLIN, 0};
    // POLLHUP means that no write end is open any more, and a timeout makes poll return 0. The
    // mutex stays held meanwhile, so Inhibit cannot replace the pipe.
    return ::poll(&watched, 1, timeoutMs) == 1 && (watched.revents & POLLHUP);
}

QDBusUnixFileDescriptor FakeLogin1::Inhibit(const QString& what, const QString& who, const QString& why,
                                            const QString& mode)
{
    QMutexLocker lock(&m_mutex);
    m_calls << QString("Inhibit %1 %2 %3 %4").arg(what, who, why, mode);
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    // Only the latest lock is watched.
    if (m_readEnd >= 0)
        ::close(m_readEnd);
    m_readEnd = ends[0];
    // The reply carries its own copy of the write end; ours closes here.
    QDBusUnixFileDescriptor lockEnd(ends[1]);
    ::close(ends[1]);
    return lockEnd;
}
