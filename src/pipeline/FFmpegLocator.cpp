/*
 * Tries fixed places before the search path and returns a path in every case, so a caller must
 * still check that the file exists.
 */
#include "pipeline/FFmpegLocator.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString fixedPath = "/usr/local/bin/ffmpeg";

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // The isFile test matters because folders usually carry the execute permission too.
    return info.isFile() && info.isExecutable();
}

} // namespace

QString FFmpegLocator::locate()
{
    const QString bundled = QCoreApplication::applicationDirPath() + "/resources/ffmpeg";
    for (const QString& candidate : {bundled, fixedPath})
        if (isExecutableFile(candidate))
            return candidate;
    const QString onPath = QStandardPaths::findExecutable("ffmpeg");
    return onPath.isEmpty() ? fixedPath : onPath;
}
