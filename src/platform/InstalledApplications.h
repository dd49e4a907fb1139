#pragma once

#include <QString>
#include <QStringList>

// Which applications are installed, from the desktop entries of the XDG data folders: an application
// counts as installed when a readable entry for one of its known names exists.
class InstalledApplications {
public:
    InstalledApplications() = delete;

    // The desktop-entry file names that stand for a platform bundle identifier; none for unknown ones.
    static QStringList desktopEntryNames(const QString& bundleId);
    static bool isAppInstalled(const QString& bundleId);

private:
    static QStringList applicationFolders();
};
