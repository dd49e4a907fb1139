/*
 * Collects the dictated text in one string and, whenever type() or erase() changes it, sends the
 * trimmed whole to the clipboard and a notification over D-Bus. The server's answer carries the
 * notification's id, which the next call passes back so that the shown one is replaced. Empty
 * input changes nothing and publishes nothing.
 */
#include "dictation/ClipboardTypingChannel.h"

#include "dictation/DictationEdit.h"
#include "model/Console.h"

#include <QClipboard>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

ClipboardTypingChannel::ClipboardTypingChannel(QDBusConnection bus) : m_bus(std::move(bus))
{
}

QString ClipboardTypingChannel::notice()
{
    return QStringLiteral("Dictated text copied: paste with Ctrl+V");
}

Status ClipboardTypingChannel::type(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    m_text += text;
    publish();
    return std::nullopt;
}

Status ClipboardTypingChannel::erase(int characters)
{
    if (characters <= 0)
        return std::nullopt;
    m_text = withoutLastCharacters(m_text, characters);
    publish();
    return std::nullopt;
}

void ClipboardTypingChannel::publish()
{
    const QString text = m_text.trimmed();
    QGuiApplication::clipboard()->setText(text);
    // When everything was erased the clipboard is set to the empty text, but no paste notice is
    // sent for it.
    if (text.isEmpty())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    // An id of 0 asks the server for a new notification, and -1 leaves the time it is shown to the
    // server.
    notify << QStringLiteral("Scrivora") << *m_notification << QString() << notice() << QString() << QStringList()
           << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}} << -1;
    // Holds the shared id, not this object, so an answer may still come after the channel is
    // destroyed.
    const auto answered = [id = m_notification](const QDBusPendingCall& call) {
        const QDBusPendingReply<uint> reply = call;
        if (reply.isError())
            printLine(QStringLiteral("Failed to send notification: ") + reply.error().message());
        else
            *id = reply.value();
    };
    const QDBusPendingCall call = m_bus.asyncCall(notify);
    // A call that failed at once (no bus) is finished already, and its watcher would never signal.
    if (call.isFinished()) {
        answered(call);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, answered] {
        answered(*watcher);
        watcher->deleteLater();
    });
}
