/*
 * Plays the desktop portal through which a program asks to send keys. Each of CreateSession,
 * SelectDevices and Start returns the path of a request at once, and the outcome follows as a
 * Response signal on that path. A session has to be created and then started before its keys are
 * recorded, and one session is current at a time. What the tests read is copied out under the
 * mutex that guards all the changing state.
 */
#include "FakeRemoteDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <utility>

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Turns a bus name into a path element: ":1.42" becomes "1_42", since a path allows neither colons
// nor dots.
QString senderElement(QString sender)
{
    return sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
}

}

QStringList FakeRemoteDesktop::calls() const
{
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<FakeRemoteDesktop::Key> FakeRemoteDesktop::keys() const
{
    const std::lock_guard lock(m_mutex);
    return m_keys;
}

std::vector<QVariantMap> FakeRemoteDesktop::selectOptions() const
{
    const std::lock_guard lock(m_mutex);
    return m_selectOptions;
}

int FakeRemoteDesktop::dialogsShown() const
{
    const std::lock_guard lock(m_mutex);
    return m_dialogs;
}

// Takes the mutex itself, and the mutex is not recursive, so callers log before they lock.
void FakeRemoteDesktop::log(const QString& call)
{
    const std::lock_guard lock(m_mutex);
    m_calls.append(call);
}

// Built from the caller's bus name and its own token, so the caller can work out the path and
// listen there before the reply comes. It reads the current message, so it works only within a
// D-Bus call.
QString FakeRemoteDesktop::requestPath(const QVariantMap& options)
{
    return portalPath + QStringLiteral("/request/") + senderElement(message().service()) + QLatin1Char('/')
           + options.value(QStringLiteral("handle_token")).toString();
}

// After the reply has gone, as the portal answers once the user has chosen.
void FakeRemoteDesktop::respond(const QString& request, uint response, const QVariantMap& results)
{
    // Fetched now and copied into the queued call, because by the time that runs the D-Bus call is
    // over and connection() no longer has one to refer to.
    QDBusConnection bus = connection();
    QMetaObject::invokeMethod(this, [bus, request, response, results]() mutable {
        QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
            QStringLiteral("Response"));
        signal << response << results;
        bus.send(signal);
    }, Qt::QueuedConnection);
}

QDBusObjectPath FakeRemoteDesktop::CreateSession(const QVariantMap& options)
{
    log(QStringLiteral("CreateSession"));
    const QString request = requestPath(options);
    const QString session = portalPath + QStringLiteral("/session/") + senderElement(message().service()) + QLatin1Char('/')
                            + options.value(QStringLiteral("session_handle_token")).toString();
    // The session object is in place before the caller learns its path from the response.
    connection().registerObject(session, new FakePortalSession(this), QDBusConnection::ExportAllSlots);
    {
        const std::lock_guard lock(m_mutex);
        // A new session takes the place of the old one, whose path SelectDevices and Start then
        // answer with 2 and no results.
        m_session = session;
        m_started = false;
        m_restored = false;
    }
    respond(request, 0, {{QStringLiteral("session_handle"), session}});
    return QDBusObjectPath(request);
}

QDBusObjectPath FakeRemoteDesktop::SelectDevices(const QDBusObjectPath& session, const QVariantMap& options)
{
    log(QStringLiteral("SelectDevices"));
    const QString request = requestPath(options);
    {
        const std::lock_guard lock(m_mutex);
        m_selectOptions.push_back(options);
        if (session.path() != m_session) {
            // Fine with the lock held, as respond() only queues the signal and does not touch the
            // mutex.
            respond(request, 2, {});
            return QDBusObjectPath(request);
        }
        // A token is single use: restoring spends it.
        m_restored = m_validTokens.removeOne(options.value(QStringLiteral("restore_token")).toString());
        // A caller that leaves this option out counts as 0, and Start then hands out no token.
        m_persist = options.value(QStringLiteral("persist_mode")).toUInt() != 0;
    }
    respond(request, 0, {});
    return QDBusObjectPath(request);
}

QDBusObjectPath FakeRemoteDesktop::Start(const QDBusObjectPath& session, const QString&, const QVariantMap& options)
{
    log(QStringLiteral("Start"));
    const QString request = requestPath(options);
    const std::lock_guard lock(m_mutex);
    if (session.path() != m_session) {
        respond(request, 2, {});
        return QDBusObjectPath(request);
    }
    // A restored session is granted without asking. Otherwise the answer set for the user decides,
    // and the dialog is counted even when that answer is a refusal.
    const uint answer = m_restored ? 0 : m_userAnswer;
    m_dialogs += m_restored ? 0 : 1;
    QVariantMap results;
    if (answer == 0) {
        m_started = true;
        results.insert(QStringLiteral("devices"), 1u);
        // Each granted start that is to persist gives a new token: "restore-1" is spent by the
        // next SelectDevices that names it, and the start after that gives "restore-2".
        if (m_persist) {
            const QString token = QStringLiteral("restore-%1").arg(++m_tokens);
            m_validTokens.append(token);
            results.insert(QStringLiteral("restore_token"), token);
        }
    }
    respond(request, answer, results);
    return QDBusObjectPath(request);
}

void FakeRemoteDesktop::NotifyKeyboardKeysym(const QDBusObjectPath& session, const QVariantMap&, int keysym, uint state)
{
    const std::lock_guard lock(m_mutex);
    // Keys sent before a granted Start, after a close or to another session get an error and are
    // not recorded.
    if (!m_started || session.path() != m_session) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Session is not started"));
        return;
    }
    m_keys.push_back(Key{keysym, state});
}

// The bus is passed in because this runs outside any D-Bus call. The session is taken and cleared
// under the lock, and the signal is sent after the lock is released.
void FakeRemoteDesktop::closeSession(QDBusConnection bus)
{
    QString session;
    {
        const std::lock_guard lock(m_mutex);
        session = std::exchange(m_session, {});
        m_started = false;
    }
    QDBusMessage closed = QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
        QStringLiteral("Closed"));
    closed << QVariantMap();
    bus.send(closed);
}

void FakeRemoteDesktop::sessionClosedByCaller()
{
    log(QStringLiteral("Session.Close"));
    const std::lock_guard lock(m_mutex);
    // The path stays current, but keys are refused from here on until a Start is granted again.
    m_started = false;
}
