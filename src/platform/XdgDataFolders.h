#pragma once

#include <QStringList>

// The XDG data folders in search order: the user's own, then the system's.
class XdgDataFolders {
public:
    XdgDataFolders() = delete;

    static QStringList all();
};
