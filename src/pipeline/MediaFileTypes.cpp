/*
 * Sorts paths by their last extension alone, without opening the file: "Talk.final.MP4" gives
 * "mp4" and counts as video and as media, while a name without an extension gives an empty suffix
 * that neither list holds.
 */
#include "pipeline/MediaFileTypes.h"

#include <QFileInfo>
#include <QStringList>

namespace {

const QStringList videoExtensions{"mp4", "mov", "avi", "mkv", "webm", "m4v"};
const QStringList audioExtensions{"mp3", "wav", "m4a", "aac", "flac", "ogg", "wma"};

QString extension(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

} // namespace

bool MediaFileTypes::isMedia(const QString& path)
{
    const QString suffix = extension(path);
    return audioExtensions.contains(suffix) || videoExtensions.contains(suffix);
}

bool MediaFileTypes::isVideo(const QString& path)
{
    return videoExtensions.contains(extension(path));
}
