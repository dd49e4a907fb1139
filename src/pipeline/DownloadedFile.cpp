/*
 * Decides which file on disk is the result of a download, working with canonical paths so links
 * and ".." cannot disguise a location.
 */
#include "pipeline/DownloadedFile.h"

#include "pipeline/MediaFileTypes.h"

#include <QDir>
#include <QFileInfo>

std::optional<QString> DownloadedFile::locate(const std::optional<QString>& reported, const QString& folder)
{
    if (reported && liesInside(*reported, folder))
        return QFileInfo(*reported).canonicalFilePath();
    return singleMediaFile(folder);
}

bool DownloadedFile::liesInside(const QString& path, const QString& folder)
{
    const QFileInfo file(path);
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps "/v/clip-2/a.mp4" from passing as inside "/v/clip". An empty real
    // folder must be refused, since the prefix would then be "/" and fit every absolute path.
    return file.isFile() && !realFolder.isEmpty() && file.canonicalFilePath().startsWith(realFolder + '/');
}

std::optional<QString> DownloadedFile::singleMediaFile(const QString& folder)
{
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    std::optional<QString> media;
    for (const QFileInfo& file : files) {
        if (!MediaFileTypes::isMedia(file.fileName()))
            continue;
        // Two media files are ambiguous, so neither is chosen.
        if (media)
            return std::nullopt;
        media = file.canonicalFilePath();
    }
    return media;
}
