#include "platform/InstalledApplications.h"

#include "platform/IconTheme.h"
#include "platform/XdgDataFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// The value of a key in the entry's "[Desktop Entry]" group; empty when it is not there.
QString desktopEntryValue(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream lines(&file);
    bool inMainGroup = false;
    const QString prefix = key + QLatin1Char('=');
    while (!lines.atEnd()) {
        const QString line = lines.readLine().trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

} // namespace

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
    for (const QString& entry : installedEntries(bundleId))
        if (std::optional<QString> icon = IconTheme::findIcon(desktopEntryValue(entry, QStringLiteral("Icon"))))
            return icon;
    return std::nullopt;
}

QStringList InstalledApplications::installedEntries(const QString& bundleId)
{
    const QStringList names = desktopEntryNames(bundleId);
    QStringList entries;
    for (const QString& folder : XdgDataFolders::all())
        for (const QString& name : names) {
            const QString path = QDir(folder + QStringLiteral("/applications")).filePath(name);
            if (QFileInfo(path).isReadable())
                entries.append(path);
        }
    return entries;
}
