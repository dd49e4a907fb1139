#include "platform/InstalledApplications.h"

#include <QDir>
#include <QFileInfo>

QStringList InstalledApplications::desktopEntryNames(const QString& bundleId)
{
    if (bundleId == QLatin1String("us.zoom.xos"))
        return {QStringLiteral("Zoom.desktop"), QStringLiteral("zoom.desktop"), QStringLiteral("us.zoom.Zoom.desktop")};
    if (bundleId == QLatin1String("com.microsoft.teams") || bundleId == QLatin1String("com.microsoft.teams2"))
        return {QStringLiteral("teams-for-linux.desktop"), QStringLiteral("teams.desktop"),
                QStringLiteral("com.github.IsmaelMartinez.teams_for_linux.desktop")};
    return {};
}

bool InstalledApplications::isAppInstalled(const QString& bundleId)
{
    const QStringList names = desktopEntryNames(bundleId);
    for (const QString& folder : applicationFolders())
        for (const QString& name : names)
            if (QFileInfo(QDir(folder).filePath(name)).isReadable())
                return true;
    return false;
}

QStringList InstalledApplications::applicationFolders()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders{home + QStringLiteral("/applications")};
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.append(dir + QStringLiteral("/applications"));
    return folders;
}
