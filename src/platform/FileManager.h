#pragma once

#include <QString>

// The desktop's file manager: shows a file selected in its folder, or a folder, through the
// org.freedesktop.FileManager1 service, and opens the folder itself where no such service answers.
class FileManager {
public:
    FileManager() = delete;

    // false when neither the service nor the desktop could open anything.
    static bool revealFile(const QString& path);
    static bool openFolder(const QString& path);

private:
    static bool call(const QString& method, const QString& path);
};
