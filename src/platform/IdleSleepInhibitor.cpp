#include "platform/IdleSleepInhibitor.h"

#include "model/Console.h"

#include <QDBusMessage>
#include <QDBusMetaType>

namespace {

const QString applicationName = "Scrivora";
const QString screenSaver = "org.freedesktop.ScreenSaver";
const QString screenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr int callTimeoutMs = 5000;

QDBusMessage screenSaverCall(const QString& method)
{
    return QDBusMessage::createMethodCall(screenSaver, screenSaverPath, screenSaver, method);
}

QString replyError(const QDBusMessage& reply)
{
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

} // namespace

IdleSleepInhibitor::IdleSleepInhibitor(QDBusConnection sessionBus, QDBusConnection systemBus)
    : m_sessionBus(std::move(sessionBus)), m_systemBus(std::move(systemBus))
{
}

IdleSleepInhibitor::~IdleSleepInhibitor()
{
    release();
}

Status IdleSleepInhibitor::acquire(const QString& reason)
{
    if (isHeld())
        return std::nullopt;
    const QString screenSaverError = inhibitScreenSaver(reason);
    if (isHeld())
        return std::nullopt;
    const QString login1Error = inhibitLogin1(reason);
    if (isHeld())
        return std::nullopt;
    const QString description =
        QString("No idle inhibitor answered (ScreenSaver: %1; login1: %2)").arg(screenSaverError, login1Error);
    printLine("[IdleSleepInhibitor] " + description);
    return AppError{"IdleSleepInhibitor", -1, description, {}};
}

QString IdleSleepInhibitor::inhibitScreenSaver(const QString& reason)
{
    QDBusMessage call = screenSaverCall("Inhibit");
    call << applicationName << reason;
    const QDBusMessage reply = m_sessionBus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return replyError(reply);
    m_screenSaverCookie = reply.arguments().constFirst().toUInt();
    return {};
}

QString IdleSleepInhibitor::inhibitLogin1(const QString& reason)
{
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QString("idle") << applicationName << reason << QString("block");
    const QDBusMessage reply = m_systemBus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return replyError(reply);
    m_login1Lock = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    return m_login1Lock.isValid() ? QString() : QString("no file descriptor in the reply");
}

void IdleSleepInhibitor::release()
{
    if (m_screenSaverCookie) {
        QDBusMessage call = screenSaverCall("UnInhibit");
        call << *m_screenSaverCookie;
        const QDBusMessage reply = m_sessionBus.call(call, QDBus::Block, callTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            printLine("[IdleSleepInhibitor] Could not release the screen saver inhibitor: " + replyError(reply));
        m_screenSaverCookie.reset();
    }
    m_login1Lock = QDBusUnixFileDescriptor();
}
