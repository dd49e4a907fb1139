/*
 * Builds the list from XDG_DATA_HOME and XDG_DATA_DIRS, with a default for each that is unset or
 * empty; empty entries between colons are dropped.
 */
#include "platform/XdgDataFolders.h"

#include <QDir>

QStringList XdgDataFolders::all()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{home} + dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}
