/*
 * Recognises a lack of space in a tool's output and words it for the user.
 */
#include "model/DiskFull.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

bool DiskFull::isReportedIn(const QString& text)
{
    // An exhausted quota counts as a full disk too; the wording compared comes from the C library.
    for (const int code : {ENOSPC, EDQUOT})
        if (text.contains(QString::fromLocal8Bit(std::strerror(code)), Qt::CaseInsensitive))
            return true;
    return false;
}

QString DiskFull::message(const QString& path)
{
    return QString("The disk is full: there is no room left to write in %1. Free some space and try again.")
        .arg(QFileInfo(path).absolutePath());
}
