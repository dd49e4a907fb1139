/*
 * Turns an existing local file or folder into path bytes and those bytes back into a URL.
 */
#include "model/Bookmark.h"

#include <QFileInfo>

Result<QByteArray> Bookmark::create(const QUrl& url)
{
    if (!url.isLocalFile())
        return AppError{"Bookmark", 1, QString("\"%1\" is not a local file").arg(url.toString()), {}};
    const QFileInfo info(url.toLocalFile());
    if (!info.exists())
        return AppError{"Bookmark", 2, QString("The file \"%1\" doesn't exist").arg(info.filePath()), {}};
    // Absolute, so the bookmark does not depend on the working directory at resolve time.
    return info.absoluteFilePath().toUtf8();
}

std::optional<QUrl> Bookmark::resolve(const QByteArray& data)
{
    // Empty data gives an empty path and so no URL.
    const QString path = QString::fromUtf8(data);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}
