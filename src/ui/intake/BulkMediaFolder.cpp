/*
 * Decides which files and folders the bulk sheet accepts, working on local paths as text. The
 * folder check cleans both paths before comparing them, while the scan filters by extension and
 * sorts what it finds.
 */
#include "ui/intake/BulkMediaFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace {

QString standardPath(const QUrl& url)
{
    // Cleaning removes a trailing "/" and "." or ".." parts, so that one folder written in two
    // ways compares equal.
    return QDir::cleanPath(url.toLocalFile());
}

// The added "/" makes whole folder names count: "/a/b/c" lies in "/a/b", but "/a/bc" does not.
// Equal paths give false, so the caller tests equality itself.
bool lies(const QString& inner, const QString& outer)
{
    return inner.startsWith(outer + QLatin1Char('/'));
}

} // namespace

const QStringList& BulkMediaFolder::supportedMediaExtensions()
{
    static const QStringList extensions{"mp3", "wav", "m4a", "aac", "flac", "ogg", "wma", "aiff",
                                        "mp4", "mov", "avi", "mkv", "flv", "wmv", "m4v"};
    return extensions;
}

bool BulkMediaFolder::hasSupportedExtension(const QUrl& file)
{
    // Only the part after the last dot counts, in lower case: "talk.final.MP3" gives "mp3".
    return supportedMediaExtensions().contains(QFileInfo(file.path()).suffix().toLower());
}

bool BulkMediaFolder::isSameAsSavePath(const QUrl& folder, const std::optional<QUrl>& saveFolder)
{
    if (!saveFolder)
        return false;
    const QString chosen = standardPath(folder);
    const QString save = standardPath(*saveFolder);
    return chosen == save || lies(chosen, save) || lies(save, chosen);
}

QList<QUrl> BulkMediaFolder::scanFolderMediaFiles(const QUrl& folder)
{
    QStringList paths;
    QDirIterator entries(folder.toLocalFile(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (hasSupportedExtension(QUrl::fromLocalFile(path)))
            paths.append(path);
    }
    // QString's operator< compares code units, so "B" sorts before "a" and "file10" before "file2".
    std::sort(paths.begin(), paths.end());
    QList<QUrl> files;
    for (const QString& path : paths)
        files.append(QUrl::fromLocalFile(path));
    return files;
}

QString BulkMediaFolder::relativeDisplayPath(const QUrl& file, const QUrl& folder)
{
    const QString path = file.toLocalFile();
    const QString base = folder.toLocalFile();
    if (!path.startsWith(base))
        return QFileInfo(path).fileName();
    // The folder may come with or without a trailing "/". For "/m" and "/m/a/b.mp3" the rest is
    // "/a/b.mp3", which the loop trims to "a/b.mp3".
    QString rest = path.mid(base.size());
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    while (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    return rest;
}
