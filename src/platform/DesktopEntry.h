#pragma once

#include <QString>

// Reads a desktop entry file (the XDG format of installed applications).
class DesktopEntry {
public:
    DesktopEntry() = delete;

    // The value of a key in the "[Desktop Entry]" group; empty when the file or the key is not there.
    static QString value(const QString& path, const QString& key);
};
