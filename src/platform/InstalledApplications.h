#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Which applications are installed, from the desktop entries of the XDG data folders: an application
// counts as installed when a readable entry for one of its known names exists. Its icon is the one
// its entry names.
class InstalledApplications {
public:
    InstalledApplications() = delete;

    // The desktop-entry file names that stand for a platform bundle identifier; none for unknown ones.
    static QStringList desktopEntryNames(const QString& bundleId);
    static bool isAppInstalled(const QString& bundleId);
    // The icon file named by the first installed entry's Icon key, found in the icon theme.
    static std::optional<QString> appIconForBundleID(const QString& bundleId);
    // The Name of the first installed entry that has one.
    static std::optional<QString> appNameForBundleID(const QString& bundleId);

private:
    // The readable entry files for the application, in search order.
    static QStringList installedEntries(const QString& bundleId);
};
