/*
 * Turns SIGINT and SIGTERM into a single stopRequested on the event loop. The handler can
 * interrupt the program anywhere, so it only sets a flag and writes a byte; the notifier on the
 * other socket then runs readSignal as ordinary code.
 */
#include "cli/StopSignals.h"

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalSockets[2] = {-1, -1};
volatile std::sig_atomic_t stopsSeen = 0;

void onSignal(int number)
{
    // Uses _exit because exit handlers must not run from a signal handler. SIGINT gives 130,
    // SIGTERM 143.
    if (stopsSeen != 0)
        ::_exit(128 + number);
    stopsSeen = 1;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return;
    m_notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readSignal);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

StopSignals::~StopSignals()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

void StopSignals::readSignal()
{
    char byte = 0;
    if (::read(signalSockets[1], &byte, 1) == 1 && m_received == 0) {
        m_received = byte;
        emit stopRequested();
    }
}
