/*
 * Talks to the notification server through asynchronous D-Bus calls, so the caller is not blocked.
 * Sending takes two calls in a row: GetCapabilities tells how the body must be written, then
 * Notify shows it, with the caller's callback handed from one step to the next. A failure at
 * either step is printed and still ends in that callback. The status query makes the first call
 * alone.
 */
#include "pipeline/NotificationService.h"

#include "model/Console.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString service = "org.freedesktop.Notifications";
const QString path = "/org/freedesktop/Notifications";

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(service, path, service, method);
}

// Calls then() with the finished call, on the calling thread, never before returning.
void whenAnswered(const QDBusPendingCall& call, std::function<void(const QDBusPendingCall&)> then)
{
    // The watcher has no parent, so answer has to delete it, and does so only after then() has
    // read the reply from it.
    auto* watcher = new QDBusPendingCallWatcher(call);
    const auto answer = [watcher, then = std::move(then)] {
        then(*watcher);
        watcher->deleteLater();
    };
    // A call that failed at once (no bus) is finished already, and its watcher would never signal.
    if (call.isFinished())
        QMetaObject::invokeMethod(watcher, answer, Qt::QueuedConnection);
    else
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, answer);
}

void notify(QDBusConnection bus, const QString& summary, const QString& body, std::function<void()> done)
{
    QDBusMessage message = methodCall("Notify");
    // Notify takes its arguments by position: application name, id of a notification to replace (0
    // for none), icon, summary, body, actions, hints, and a timeout that -1 leaves to the server.
    // The types matter as well: 0u goes out unsigned and -1 signed, as the method's signature
    // demands.
    message << QString("Scrivora") << 0u << QString() << summary << body << QStringList()
            << QVariantMap{{"sound-name", "message-new-instant"}} << -1;
    whenAnswered(bus.asyncCall(message), [done = std::move(done)](const QDBusPendingCall& call) {
        if (call.isError())
            printLine("Failed to send notification: " + call.error().message());
        if (done)
            done();
    });
}

} // namespace

QString NotificationService::title(bool success)
{
    return success ? "Transcription Complete" : "Transcription Failed";
}

QString NotificationService::body(const QString& name, bool success)
{
    return "'" + name + (success ? "' has been transcribed successfully." : "' failed to transcribe.");
}

void NotificationService::authorizationStatus(std::function<void(NotificationAuthorizationStatus)> done,
                                              QDBusConnection bus)
{
    whenAnswered(bus.asyncCall(methodCall("GetCapabilities")), [done = std::move(done)](const QDBusPendingCall& call) {
        // Only whether an answer came counts here; the capabilities in it are not read.
        done(call.isError() ? NotificationAuthorizationStatus::denied : NotificationAuthorizationStatus::authorized);
    });
}

void NotificationService::sendTranscriptionNotification(const QString& name, bool success, std::function<void()> done,
                                                        QDBusConnection bus)
{
    // Built before the call, because name is a reference that may be gone when the answer arrives.
    const QString plainBody = body(name, success);
    whenAnswered(bus.asyncCall(methodCall("GetCapabilities")),
                 [bus, summary = title(success), plainBody, done = std::move(done)](const QDBusPendingCall& call) {
                     if (call.isError()) {
                         printLine("Failed to send notification: " + call.error().message());
                         if (done)
                             done();
                         return;
                     }
                     // A server that renders markup would read a name such as "<b>" or "&" as markup.
                     const bool markup = QDBusPendingReply<QStringList>(call).value().contains("body-markup");
                     // Only the body is escaped: the summary is one of two fixed titles, and
                     // neither holds a markup character.
                     notify(bus, summary, markup ? plainBody.toHtmlEscaped() : plainBody, done);
                 });
}
