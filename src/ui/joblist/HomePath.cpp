/*
 * Shortens a path at or below the home folder to begin with "~" and returns other paths unchanged.
 */
#include "ui/joblist/HomePath.h"

#include <QDir>

QString HomePath::abbreviate(const QString& path, const QString& home)
{
    if (home.isEmpty() || home == QLatin1String("/") || !path.startsWith(home))
        return path;
    // The match must end at a folder boundary: with home "/home/me", "/home/me/a" becomes "~/a"
    // but "/home/media" stays as it is.
    if (path.size() != home.size() && path.at(home.size()) != QLatin1Char('/'))
        return path;
    return QLatin1Char('~') + path.mid(home.size());
}

QString HomePath::abbreviate(const QString& path)
{
    return abbreviate(path, QDir::homePath());
}
