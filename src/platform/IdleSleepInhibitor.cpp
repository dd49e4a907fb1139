/*
 * Runs a small state machine over asynchronous D-Bus calls, with at most one inhibit request under
 * way at a time. A request tries the screen saver first and goes on to login1 only if that fails
 * while the inhibitor is still wanted. m_wanted records what the caller asks for and m_requesting
 * what the buses still owe, so each answer is checked against the current wish when it arrives. A
 * failure of both services is kept in m_unavailable, which a service gaining an owner clears.
 */
#include "platform/IdleSleepInhibitor.h"

#include "model/Console.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace {

const QString applicationName = "Scrivora";
const QString screenSaver = "org.freedesktop.ScreenSaver";
const QString screenSaverPath = "/org/freedesktop/ScreenSaver";
const QString login1 = "org.freedesktop.login1";

QDBusMessage screenSaverCall(const QString& method)
{
    // The service name doubles as the interface name, hence screenSaver twice.
    return QDBusMessage::createMethodCall(screenSaver, screenSaverPath, screenSaver, method);
}

// A connection that never reached a bus gives no answer at all, so it answers with its error here.
QDBusPendingCall send(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs)
{
    if (!bus.isConnected())
        return QDBusPendingCall::fromError(QDBusError(QDBusError::Disconnected, "Not connected to a message bus"));
    return bus.asyncCall(call, timeoutMs);
}

QString errorText(const QDBusError& error)
{
    // Some errors carry only a name, and the fallback keeps the text from being empty, which
    // onLogin1Answer would read as success.
    return error.message().isEmpty() ? error.name() : error.message();
}

} // namespace

IdleSleepInhibitor::IdleSleepInhibitor(QDBusConnection sessionBus, QDBusConnection systemBus,
                                       std::chrono::milliseconds callTimeout, QObject* parent)
    : QObject(parent),
      m_sessionBus(std::move(sessionBus)),
      m_systemBus(std::move(systemBus)),
      m_callTimeoutMs(int(callTimeout.count()))
{
    // A bus that is not connected gets no watcher, so nothing on it can later clear a remembered
    // failure.
    watchBus(m_sessionBus, screenSaver);
    watchBus(m_systemBus, login1);
}

IdleSleepInhibitor::~IdleSleepInhibitor()
{
    release();
}

void IdleSleepInhibitor::acquire(const QString& reason)
{
    if (m_wanted)
        return;
    m_wanted = true;
    m_reason = reason;
    // A request still under way from before a release serves this one.
    if (m_requesting)
        return;
    // Answers from the remembered failure without touching a bus. m_wanted is already set, so a
    // service that appears later starts the request by itself.
    if (m_unavailable) {
        emit answered(AppError{"IdleSleepInhibitor", unavailableCode, *m_unavailable, {}});
        return;
    }
    inhibitScreenSaver();
}

void IdleSleepInhibitor::release()
{
    // Cleared before anything is given back, because a request still under way has no cookie or
    // lock yet. Its answer handler sees the flag and returns what it brought.
    m_wanted = false;
    giveBackScreenSaver();
    // Replacing the descriptor closes this object's copy, which ends the login1 lock without a
    // call.
    m_login1Lock = QDBusUnixFileDescriptor();
}

void IdleSleepInhibitor::inhibitScreenSaver()
{
    m_requesting = true;
    // Each attempt starts with a clean flag, so only a service that appears during this attempt
    // can make its failure stale.
    m_busChangedWhileRequesting = false;
    QDBusMessage call = screenSaverCall("Inhibit");
    call << applicationName << m_reason;
    auto* watcher = new QDBusPendingCallWatcher(send(m_sessionBus, call, m_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &IdleSleepInhibitor::onScreenSaverAnswer);
}

void IdleSleepInhibitor::onScreenSaverAnswer(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    // m_requesting stays true here, since the login1 call continues the same request. Clearing it
    // would let acquire() start a second one alongside.
    if (reply.isError() && m_wanted) {
        inhibitLogin1(errorText(reply.error()));
        return;
    }
    m_requesting = false;
    if (reply.isError())
        return;
    // Stored even when no longer wanted, because giveBackScreenSaver reads the cookie from here.
    // After acquire, release and then an answer of 7, UnInhibit is sent with 7 and answered()
    // stays silent.
    m_screenSaverCookie = reply.value();
    if (!m_wanted) {
        giveBackScreenSaver();
        return;
    }
    emit answered(std::nullopt);
}

void IdleSleepInhibitor::inhibitLogin1(const QString& screenSaverError)
{
    QDBusMessage call = QDBusMessage::createMethodCall(login1, "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    // The arguments are what to inhibit, who asks, why, and the mode; "block" holds for as long as
    // the lock does.
    call << QString("idle") << applicationName << m_reason << QString("block");
    auto* watcher = new QDBusPendingCallWatcher(send(m_systemBus, call, m_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, screenSaverError](QDBusPendingCallWatcher* answer) { onLogin1Answer(answer, screenSaverError); });
}

void IdleSleepInhibitor::onLogin1Answer(QDBusPendingCallWatcher* call, const QString& screenSaverError)
{
    call->deleteLater();
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
    // An empty text stands for success. A reply without a usable descriptor counts as a failure,
    // as there would be nothing to hold the lock with.
    const QString login1Error = reply.isError()           ? errorText(reply.error())
                                : !reply.value().isValid() ? QString("no file descriptor in the reply")
                                                           : QString();
    if (!login1Error.isEmpty()) {
        finishUnavailable(
            QString("No idle inhibitor answered (ScreenSaver: %1; login1: %2)").arg(screenSaverError, login1Error));
        return;
    }
    m_requesting = false;
    // Unwanted by now, the lock closes with the reply.
    if (!m_wanted)
        return;
    // The copy keeps the descriptor open after the reply is gone.
    m_login1Lock = reply.value();
    emit answered(std::nullopt);
}

void IdleSleepInhibitor::finishUnavailable(const QString& description)
{
    m_requesting = false;
    // A service appeared meanwhile: this failure may be stale, so it is neither kept nor reported.
    if (m_busChangedWhileRequesting) {
        // The retry begins again with the screen saver, whichever service appeared. It clears the
        // flag, so it repeats only if another service appears meanwhile.
        if (m_wanted)
            inhibitScreenSaver();
        return;
    }
    // Remembered even when release() came first, so the next acquire() is answered at once.
    m_unavailable = description;
    printLine("[IdleSleepInhibitor] " + description);
    if (m_wanted)
        emit answered(AppError{"IdleSleepInhibitor", unavailableCode, description, {}});
}

void IdleSleepInhibitor::watchBus(const QDBusConnection& bus, const QString& service)
{
    if (!bus.isConnected())
        return;
    auto* watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // An empty new owner means the service left its bus, which offers nothing new to
                // ask.
                if (!newOwner.isEmpty())
                    onServiceAppeared();
            });
}

void IdleSleepInhibitor::onServiceAppeared()
{
    m_unavailable.reset();
    // A request under way is not interrupted; the flag makes finishUnavailable try again should it
    // fail.
    if (m_requesting)
        m_busChangedWhileRequesting = true;
    else if (m_wanted && !isHeld())
        inhibitScreenSaver();
}

void IdleSleepInhibitor::giveBackScreenSaver()
{
    if (!m_screenSaverCookie)
        return;
    QDBusMessage call = screenSaverCall("UnInhibit");
    call << *m_screenSaverCookie;
    // Forgotten before the answer comes, so a second release sends nothing and isHeld() is false
    // at once.
    m_screenSaverCookie.reset();
    // A failure here is only logged. When called from the destructor, the watcher goes with this
    // object and the answer is not heard.
    auto* watcher = new QDBusPendingCallWatcher(send(m_sessionBus, call, m_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        if (answer->isError())
            printLine("[IdleSleepInhibitor] Could not release the screen saver inhibitor: " + errorText(answer->error()));
    });
}
