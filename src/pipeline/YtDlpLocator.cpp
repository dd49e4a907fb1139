/*
 * Finds a yt-dlp program by one of two routes, each giving a path or nothing. The system route
 * searches a widened folder list, while the built-in route tests two fixed paths before it falls
 * back to the process's own PATH.
 */
#include "pipeline/YtDlpLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

const QString toolName = "yt-dlp";

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> found(const QString& path)
{
    // findExecutable reports a miss as an empty string; it becomes an empty optional here.
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

} // namespace

QString YtDlpLocator::extendedSearchPath()
{
    const QStringList folders{QString::fromLocal8Bit(qgetenv("PATH")), QDir::homePath() + "/.local/bin",
                              "/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/local/MacGPG2/bin"};
    return folders.join(':');
}

std::optional<QString> YtDlpLocator::systemTool()
{
    // An unset PATH leaves the joined string starting with ":"; skipping empty parts keeps that
    // from becoming a folder.
    const QStringList folders = extendedSearchPath().split(':', Qt::SkipEmptyParts);
    return found(QStandardPaths::findExecutable(toolName, folders));
}

std::optional<QString> YtDlpLocator::builtInTool()
{
    const QString bundled = QCoreApplication::applicationDirPath() + "/resources/" + toolName;
    for (const QString& candidate : {bundled, "/usr/local/bin/" + toolName})
        if (isExecutableFile(candidate))
            return candidate;
    return found(QStandardPaths::findExecutable(toolName));
}
