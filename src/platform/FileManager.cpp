/*
 * Asks the desktop's file manager over D-Bus to show a path, and opens a folder through the
 * desktop's URL handler when that call fails.
 */
#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

bool FileManager::revealFile(const QString& path)
{
    // The fallback opens the containing folder without selecting the file.
    return call(QStringLiteral("ShowItems"), path)
        || QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

bool FileManager::openFolder(const QString& path)
{
    return call(QStringLiteral("ShowFolders"), path) || QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool FileManager::call(const QString& method, const QString& path)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    message << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // This blocks the caller for up to 3000 ms; an error or timeout is not a ReplyMessage and
    // leads to the fallback.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
