/*
 * Puts a bash script into a private folder in the user's cache and has a terminal run it.
 * install() goes through the steps in order: folder, script, permissions, terminal; the first
 * failure ends it with an error. Its success means only that the terminal was started, since the
 * script runs detached and reports its own outcome in that window.
 */
#include "ui/settings/ToolInstaller.h"

#include "model/WholeFileWriter.h"
#include "ui/settings/TerminalLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The execute bit is needed in both uses: on the folder it lets the owner enter, on the script it
// lets the terminal run it.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

AppError installError(const QString& message)
{
    return AppError{QStringLiteral("ToolInstaller"), 1, message, {}};
}

// The text starts right after the opening parenthesis because "#!" must be the first bytes of the
// file, and the install arrays need bash. The exit status is kept in a variable at once, before
// another command overwrites it. Both the fresh install and the already installed case go on to
// the final check, and finish() waits for a key so the window stays readable.
const char* const kScript = R"SCRIPT(#!/bin/bash
echo "=== Video Download Tools Installation ==="

finish() {
    echo ""
    read -n 1 -s -r -p "Press any key to close this window..."
    echo ""
    exit "$1"
}

if command -v yt-dlp >/dev/null 2>&1; then
    echo "Video download tools are already installed and available."
    echo "yt-dlp version: $(yt-dlp --version)"
    echo "Location: $(command -v yt-dlp)"
else
    echo "Installing video download tools..."
    if command -v apt-get >/dev/null 2>&1; then
        install=(apt-get install -y yt-dlp)
    elif command -v dnf >/dev/null 2>&1; then
        install=(dnf install -y yt-dlp)
    elif command -v zypper >/dev/null 2>&1; then
        install=(zypper --non-interactive install yt-dlp)
    elif command -v pacman >/dev/null 2>&1; then
        install=(pacman -S --noconfirm yt-dlp)
    else
        echo "❌ No supported package manager was found. Please install yt-dlp with your system's tools."
        finish 1
    fi
    echo "The administrator's password is needed to install the yt-dlp package."
    if command -v pkexec >/dev/null 2>&1; then
        pkexec "${install[@]}"
    else
        sudo "${install[@]}"
    fi
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "❌ Video download tools installation failed (exit status $status). Please check the output above."
        finish 1
    fi
fi

echo ""
echo "=== Verifying installation ==="
if command -v yt-dlp >/dev/null 2>&1; then
    echo "✅ Video download tools installation successful!"
    echo "yt-dlp: $(command -v yt-dlp)"
    echo "Version: $(yt-dlp --version)"
    echo ""
    echo "You can now enable 'Use System Installed Tools' in the YouTube settings."
    finish 0
fi
echo "❌ Video download tools installation failed: yt-dlp is still not on the search path."
finish 1
)SCRIPT";

} // namespace

QString ToolInstaller::scriptText()
{
    // The script holds characters outside ASCII, so it is decoded as UTF-8.
    return QString::fromUtf8(kScript);
}

Result<QString> ToolInstaller::scriptFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return installError(QStringLiteral("no cache folder"));
    const QString folder = cache + QStringLiteral("/scrivora/install-tools");
    const QFileInfo existing(folder);
    // The link test comes on its own because exists() and isDir() follow links: a link to a folder
    // would pass as a folder, and a dangling one as missing.
    if (existing.isSymLink() || (existing.exists() && !existing.isDir()))
        return installError(folder + QStringLiteral(" is not a folder"));
    // mkpath also succeeds when the folder is already there, so repeated installs pass.
    if (!QDir().mkpath(folder))
        return installError(QStringLiteral("could not create ") + folder);
    // Applied to an existing folder as well, so wider permissions from before are narrowed.
    if (!QFile::setPermissions(folder, ownerOnly))
        return installError(QStringLiteral("could not make ") + folder + QStringLiteral(" private"));
    return folder;
}

Result<QString> ToolInstaller::install(TerminalLauncher& launcher)
{
    const Result<QString> folder = scriptFolder();
    if (!folder)
        return folder.error();
    const QString path = folder.value() + QStringLiteral("/install_tools.sh");
    if (const Status failed = WholeFileWriter::write(path, kScript))
        return installError(failed->description);
    // Has to come before the terminal is opened, as the terminal executes the file itself.
    if (!QFile::setPermissions(path, ownerOnly))
        return installError(QStringLiteral("could not make ") + path + QStringLiteral(" executable"));
    if (!launcher.open(path))
        return installError(QStringLiteral("no terminal emulator could be started"));
    return path;
}
