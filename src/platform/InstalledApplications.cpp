/*
 * Maps a bundle identifier to desktop-entry file names and looks for those in each data folder's
 * "applications" folder. The three queries all build on installedEntries, which reads the disk
 * again on each call, so they reflect what is installed at that moment. An unknown identifier
 * yields no names and therefore no entries, no icon and no name.
 */
#include "platform/InstalledApplications.h"

#include "platform/DesktopEntry.h"
#include "platform/IconTheme.h"
#include "platform/XdgDataFolders.h"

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
    return !installedEntries(bundleId).isEmpty();
}

std::optional<QString> InstalledApplications::appIconForBundleID(const QString& bundleId)
{
    // Goes on to the next entry when an icon is not found; an empty Icon value counts as not
    // found, since findIcon gives nothing for it.
    for (const QString& entry : installedEntries(bundleId))
        if (std::optional<QString> icon = IconTheme::findIcon(DesktopEntry::value(entry, QStringLiteral("Icon"))))
            return icon;
    return std::nullopt;
}

std::optional<QString> InstalledApplications::appNameForBundleID(const QString& bundleId)
{
    for (const QString& entry : installedEntries(bundleId))
        if (const QString name = DesktopEntry::value(entry, QStringLiteral("Name")); !name.isEmpty())
            return name;
    return std::nullopt;
}

QStringList InstalledApplications::installedEntries(const QString& bundleId)
{
    const QStringList names = desktopEntryNames(bundleId);
    QStringList entries;
    // Folders form the outer loop, so an earlier folder wins whatever the name: "zoom.desktop" in
    // the first comes before "Zoom.desktop" in the second.
    for (const QString& folder : XdgDataFolders::all())
        for (const QString& name : names) {
            const QString path = QDir(folder + QStringLiteral("/applications")).filePath(name);
            if (QFileInfo(path).isReadable())
                entries.append(path);
        }
    return entries;
}
