#include "dictation/DesktopTypingChannel.h"

#include "dictation/ClipboardTypingChannel.h"
#include "dictation/PortalTypingChannel.h"
#include "dictation/XTestTypist.h"

#include <QGuiApplication>
#include <QSettings>

namespace {

const QString restoreTokenKey = QStringLiteral("dictation/portalRestoreToken");

}

Result<std::unique_ptr<TypingChannel>> desktopTypingChannel()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return portalTypingChannel(QDBusConnection::sessionBus());
    auto typist = XTestTypist::connect();
    if (!typist)
        return typist.error();
    return std::unique_ptr<TypingChannel>(std::move(typist).value());
}

std::unique_ptr<TypingChannel> portalTypingChannel(QDBusConnection bus)
{
    auto channel = std::make_unique<PortalTypingChannel>(bus,
        [bus] { return std::make_unique<ClipboardTypingChannel>(bus); }, QSettings().value(restoreTokenKey).toString());
    QObject::connect(channel.get(), &PortalTypingChannel::restoreTokenChanged, [](const QString& token) {
        QSettings().setValue(restoreTokenKey, token);
    });
    channel->open();
    return channel;
}
