/*
 * Types text through the desktop's RemoteDesktop portal. open() starts a chain of requests,
 * CreateSession, SelectDevices and Start, each sent by ask() and continued from onResponse() by
 * the step kept in m_next. Until the chain ends, type() and erase() work on m_waiting; started()
 * then sends that text, and later text goes straight to press(). A failed request or a session
 * closed by the desktop leads to fallBack(), which hands the waiting text to another channel and
 * lets it take over. release() ends the session.
 */
#include "dictation/PortalTypingChannel.h"

#include "dictation/DictationEdit.h"
#include "dictation/TextKeysyms.h"
#include "model/Console.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>
#include <vector>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// onResponse() treats any other value as a failure to start.
enum Response : uint { success = 0, cancelledByUser = 1 };
enum KeyState : uint { released = 0, pressed = 1 };
// A bit in a mask: it asks for the keyboard in SelectDevices and is tested in the devices that
// Start grants.
constexpr uint keyboardDevice = 1;
// Permissions persist until the user revokes them, so the portal asks once.
constexpr uint persistUntilRevoked = 2;

// Tokens name request and session objects under this connection's path, so they never repeat in a process.
QString nextToken()
{
    static int issued = 0;
    return QStringLiteral("scrivora_dictation%1").arg(++issued);
}

// The portal answers session_handle as a string, although its documentation says object path.
QString objectPath(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

AppError typingError(const QString& description)
{
    return AppError{"Dictation", 1, description, {}};
}

}

PortalTypingChannel::PortalTypingChannel(QDBusConnection bus, Fallback fallback, QString restoreToken, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_makeFallback(std::move(fallback)), m_restoreToken(std::move(restoreToken))
{
}

PortalTypingChannel::~PortalTypingChannel()
{
    // Text still waiting is not typed from here; release() is the call that hands it to the
    // fallback.
    cancelRequest();
    closeSession();
}

void PortalTypingChannel::open()
{
    if (!m_bus.isConnected()) {
        fallBack(QStringLiteral("No session message bus is available to reach the desktop portal."));
        return;
    }
    ask(QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), nextToken()}},
        &PortalTypingChannel::selectDevices);
}

// The request's path is known before the call (the sender's name and our token), so its answer is listened
// for first and cannot come before we listen.
void PortalTypingChannel::ask(const QString& method, const QVariantList& arguments, QVariantMap options, Step next)
{
    const QString token = nextToken();
    QString sender = m_bus.baseService();
    // The bus name becomes a path element: ":1.42" loses its colon and turns into "1_42".
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    // Set before the call goes out, since the answer may arrive before the call's own reply is
    // handled.
    m_next = next;
    listenOn(kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, method);
    call.setArguments(arguments + QVariantList{options});
    // This reply only says whether the request was accepted and under which path; the user's
    // answer comes later as the Response signal. The watcher belongs to the channel, so it goes
    // when the channel does.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError())
            fallBack(QStringLiteral("The desktop offers no portal to type through (%1).").arg(reply.error().message()));
        // An older portal may name another request than the one expected; its answer comes there.
        else if (m_next && reply.value().path() != m_requestPath)
            listenOn(reply.value().path());
    });
}

void PortalTypingChannel::onResponse(uint response, const QVariantMap& results)
{
    // Both the step and the subscription are cleared before the step runs, because the step
    // usually calls ask(), which sets new ones. Clearing them afterwards would drop the next
    // request. It also keeps fallBack() from closing a request that has already been answered.
    const Step next = std::exchange(m_next, nullptr);
    stopListening();
    if (response == cancelledByUser)
        fallBack(QStringLiteral("Typing into other applications was not allowed."));
    else if (response != success)
        fallBack(QStringLiteral("The desktop portal could not start typing."));
    else if (next)
        (this->*next)(results);
}

void PortalTypingChannel::selectDevices(const QVariantMap& created)
{
    m_sessionPath = objectPath(created.value(QStringLiteral("session_handle")));
    if (m_sessionPath.isEmpty()) {
        fallBack(QStringLiteral("The desktop portal gave no session to type through."));
        return;
    }
    // From here on the desktop may end the session at any moment, even before typing starts.
    m_bus.connect(kService, m_sessionPath, kSession, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    QVariantMap options{{QStringLiteral("types"), keyboardDevice}, {QStringLiteral("persist_mode"), persistUntilRevoked}};
    // The token from an earlier session lets the portal restore that permission.
    if (!m_restoreToken.isEmpty())
        options.insert(QStringLiteral("restore_token"), m_restoreToken);
    ask(QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(m_sessionPath))}, options,
        &PortalTypingChannel::startSession);
}

void PortalTypingChannel::startSession(const QVariantMap&)
{
    ask(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), QString()}, {},
        &PortalTypingChannel::started);
}

void PortalTypingChannel::started(const QVariantMap& results)
{
    // A successful answer may still grant other devices only; without the keyboard bit no key
    // could be sent.
    if (!(results.value(QStringLiteral("devices")).toUInt() & keyboardDevice)) {
        fallBack(QStringLiteral("The desktop allowed no keyboard to type with."));
        return;
    }
    if (const QString token = results.value(QStringLiteral("restore_token")).toString(); !token.isEmpty()) {
        // The newest token replaces the one used to open this session, and the signal lets the
        // owner keep it for the next.
        m_restoreToken = token;
        emit restoreTokenChanged(token);
    }
    setState(State::typing);
    // Taken out of m_waiting, so that fallBack() finds text there only if some of it could not be
    // sent.
    const QString waiting = std::exchange(m_waiting, {});
    int sent = 0;
    if (Status failed = press(waiting, &sent)) {
        // Cut by code points, not by QString's UTF-16 units, because sent counts keysyms, one for
        // each code point. If "abc" fails at its third key, sent is 2 and "c" is left for the
        // fallback.
        const QList<uint> ucs4 = waiting.toUcs4();
        m_waiting = QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.constData()) + sent, ucs4.size() - sent);
        fallBack(failed->description);
    }
}

void PortalTypingChannel::fallBack(const QString& reason)
{
    // Several paths can report a failure for the same session; only the first makes a fallback
    // channel.
    if (m_state == State::fallback)
        return;
    printLine(QStringLiteral("Dictation cannot type through the desktop portal: ") + reason);
    cancelRequest();
    closeSession();
    m_fallbackReason = reason;
    // The fallback must exist before the state changes, since type() and erase() use it without a
    // check in that state. The waiting text goes first, ahead of anything typed later.
    m_fallback = m_makeFallback();
    if (!m_waiting.isEmpty())
        m_fallback->type(std::exchange(m_waiting, {}));
    setState(State::fallback);
}

Status PortalTypingChannel::type(const QString& text)
{
    switch (m_state) {
    case State::asking:
        // Checked before it is queued, so the caller learns at once of text that cannot be typed,
        // while it can still react. Otherwise the error would appear only after the desktop had
        // allowed typing.
        if (const auto keysyms = keysymsForText(text); !keysyms)
            return keysyms.error();
        m_waiting += text;
        return std::nullopt;
    case State::typing:
        return press(text, nullptr);
    case State::fallback:
        return m_fallback->type(text);
    }
    return std::nullopt;
}

Status PortalTypingChannel::erase(int characters)
{
    if (characters <= 0)
        return std::nullopt;
    switch (m_state) {
    case State::asking:
        // Nothing has reached the target yet, so erasing only shortens the queue and no backspace
        // is sent.
        m_waiting = withoutLastCharacters(m_waiting, characters);
        return std::nullopt;
    case State::typing:
        // Erasing takes the same path as text: erase(3) presses a string of three backspace
        // characters.
        return press(QString(qsizetype(characters), QLatin1Char('\b')), nullptr);
    case State::fallback:
        return m_fallback->erase(characters);
    }
    return std::nullopt;
}

Status PortalTypingChannel::release()
{
    // The user has not answered yet, but the words were already accepted by type(), so the
    // fallback gets them before the request is cancelled. With nothing waiting, no fallback is
    // made.
    if (m_state == State::asking && !m_waiting.isEmpty())
        fallBack(QStringLiteral("Dictation ended before the desktop allowed typing."));
    cancelRequest();
    closeSession();
    return m_fallback ? m_fallback->release() : std::nullopt;
}

void PortalTypingChannel::onSessionClosed()
{
    // The session is already gone; clearing its path first keeps closeSession() from sending Close
    // to it.
    m_sessionPath.clear();
    fallBack(QStringLiteral("The desktop ended the typing session."));
}

// Every key event is sent before any answer is awaited: the portal handles one sender's calls in order, so
// the text arrives as typed, and waiting for each answer in turn would make a long phrase crawl.
Status PortalTypingChannel::press(const QString& text, int* sent)
{
    // The whole text is converted before the first key is sent, so text with an untypable
    // character sends nothing at all.
    const auto keysyms = keysymsForText(text);
    if (!keysyms)
        return keysyms.error();
    std::vector<QDBusPendingCall> calls;
    for (uint32_t keysym : keysyms.value()) {
        calls.push_back(notifyKeysym(keysym, pressed));
        calls.push_back(notifyKeysym(keysym, released));
    }
    for (size_t at = 0; at < calls.size(); ++at) {
        calls[at].waitForFinished();
        if (calls[at].isError()) {
            // Each keysym has two calls, press and release, so half the index is the number of
            // keys completed before the refusal. An error at call 5, the third key's release,
            // gives 2.
            if (sent)
                *sent = int(at / 2);
            return typingError(QStringLiteral("The desktop portal refused a key: %1").arg(calls[at].error().message()));
        }
    }
    if (sent)
        *sent = int(keysyms.value().size());
    return std::nullopt;
}

QDBusPendingCall PortalTypingChannel::notifyKeysym(uint32_t keysym, uint state)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
    // The C++ types decide the D-Bus signature: the keysym goes out as a signed integer and the
    // state as an unsigned one.
    call << QVariant::fromValue(QDBusObjectPath(m_sessionPath)) << QVariantMap() << int(keysym) << state;
    return m_bus.asyncCall(call);
}

void PortalTypingChannel::closeSession()
{
    if (m_sessionPath.isEmpty())
        return;
    // Disconnected before closing, so that ending the session ourselves cannot come back through
    // onSessionClosed() and start a fallback. The Close call is not waited for, which keeps the
    // destructor from blocking on the portal.
    m_bus.disconnect(kService, m_sessionPath, kSession, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    m_bus.asyncCall(QDBusMessage::createMethodCall(kService, m_sessionPath, kSession, QStringLiteral("Close")));
    m_sessionPath.clear();
}

void PortalTypingChannel::listenOn(const QString& requestPath)
{
    // Only one request is followed at a time; a new path replaces the old subscription.
    stopListening();
    m_requestPath = requestPath;
    m_bus.connect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
        SLOT(onResponse(uint, QVariantMap)));
}

void PortalTypingChannel::stopListening()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
        SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

// A request still unanswered is closed, so the portal drops its dialog.
void PortalTypingChannel::cancelRequest()
{
    // m_next is set only while an answer is awaited, so an answered request gets no Close.
    if (std::exchange(m_next, nullptr) && !m_requestPath.isEmpty())
        m_bus.asyncCall(QDBusMessage::createMethodCall(kService, m_requestPath, kRequest, QStringLiteral("Close")));
    stopListening();
}

void PortalTypingChannel::setState(State state)
{
    // The signal is sent for real changes only, after m_state holds the new value.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}
