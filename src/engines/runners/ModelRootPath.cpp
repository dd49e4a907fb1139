/*
 * Deletes a file or folder only if it lies beneath a given root, comparing paths with links
 * resolved.
 */
#include "engines/runners/ModelRootPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool ModelRootPath::contains(const QString& root, const QString& path)
{
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const QString realPath = QFileInfo(path).canonicalFilePath();
    // The slash keeps out the root itself and siblings such as "models2" beside "models"; a
    // nonexistent path resolves to empty and fails.
    return !realRoot.isEmpty() && realPath.startsWith(realRoot + "/");
}

std::optional<QString> ModelRootPath::remove(const QString& root, const QString& path)
{
    if (!contains(root, path))
        return path + " is not inside the model folder " + root;
    const QFileInfo info(path);
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        return "could not remove " + path;
    return std::nullopt;
}
