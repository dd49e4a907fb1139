#pragma once

#include "model/Result.h"

#include <QString>

class TerminalLauncher;

// Installs the web-video tool for the user: writes a script into a folder only the user can enter and
// opens it in a terminal, where the distribution's yt-dlp package is installed through the system's
// package manager with the administrator's password. The script edits no start-up file, and a failed
// install ends reported as failed.
class ToolInstaller {
public:
    ToolInstaller() = delete;

    static QString scriptText();
    // "<cache>/install-tools", mode 0700, created when missing.
    static Result<QString> scriptFolder();
    // Writes the script (mode 0700) and opens it in a terminal; the script's path on success.
    static Result<QString> install(TerminalLauncher& launcher);
};
