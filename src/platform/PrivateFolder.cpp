/*
 * Creates or examines a folder and accepts it only as a real directory, owned by the effective
 * user, with mode exactly 0700.
 */
#include "platform/PrivateFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

AppError refused(const QString& path, const QString& reason)
{
    return AppError{QStringLiteral("PrivateFolder"), 1, path + QStringLiteral(" is not a private folder of yours: ") + reason, {}};
}

} // namespace

Result<QString> PrivateFolder::ensure(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // A folder that already exists is no failure yet; check() decides whether it will do. Parent
    // folders are not created.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return refused(path, QString::fromLocal8Bit(std::strerror(errno)));
    return check(path);
}

Result<QString> PrivateFolder::check(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // lstat, so a link someone put in the folder's place is refused rather than followed.
    struct stat status {};
    if (::lstat(encoded.constData(), &status) != 0)
        return refused(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(status.st_mode))
        return refused(path, QStringLiteral("it is not a folder"));
    if (status.st_uid != ::geteuid())
        return refused(path, QStringLiteral("it belongs to user %1").arg(status.st_uid));
    // The mask includes the set-id and sticky bits, so 01700 is refused as well as 0755. The
    // message shows four octal digits.
    if ((status.st_mode & 07777) != 0700)
        return refused(path, QStringLiteral("its mode is %1, not 0700").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return path;
}
