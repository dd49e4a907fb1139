/*
 * Picks how dictation types into other windows: XTest when Qt runs on its xcb platform, the
 * desktop portal otherwise. The portal channel starts with the restore token kept from an earlier
 * session, and writes each changed token back for the next.
 */
#include "dictation/DesktopTypingChannel.h"

#include "dictation/ClipboardTypingChannel.h"
#include "dictation/PortalTypingChannel.h"
#include "dictation/XTestTypist.h"

#include "model/SecretStore.h"

#include <QDebug>
#include <QGuiApplication>

namespace {

// The token lets a process type without the desktop asking, so it is kept as a secret: in the keyring, else in
// a file only the user can read.
const QString restoreTokenRecord = QStringLiteral("dictation-portal-restore-token");

QString storedRestoreToken()
{
    auto store = SecretStore::create();
    auto token = store ? store.value()->read(restoreTokenRecord) : Result<std::optional<QString>>(store.error());
    // A failed read is only logged: typing still works without the token. A record that does not
    // exist gives the same empty string without a warning.
    if (!token) {
        qWarning().noquote() << "The desktop will ask again to allow typing:" << token.error().description;
        return {};
    }
    return token.value().value_or(QString());
}

void storeRestoreToken(const QString& token)
{
    auto store = SecretStore::create();
    const Status stored = store ? store.value()->store(restoreTokenRecord, token) : Status(store.error());
    // A Status that holds something is an error, so this branch means the token was not kept.
    if (stored)
        qWarning().noquote() << "The desktop will ask again to allow typing:" << stored->description;
}

} // namespace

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
        [bus] { return std::make_unique<ClipboardTypingChannel>(bus); }, storedRestoreToken());
    // Connected before open(), so a token announced while opening is stored too.
    QObject::connect(channel.get(), &PortalTypingChannel::restoreTokenChanged, storeRestoreToken);
    channel->open();
    return channel;
}
