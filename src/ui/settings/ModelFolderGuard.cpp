/*
 * Decides whether a path lies inside a model folder and deletes it only if it does. Both paths are
 * first brought to a comparable absolute form and then compared as text. Removal goes through the
 * check, so a refusal is returned before the disk is touched; error code 1 means refused and 2
 * means the deletion failed.
 */
#include "ui/settings/ModelFolderGuard.h"

#include "model/Console.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The path with links resolved as far as the path exists, and ".." folded away.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        // For a link, only its directory is resolved and its own name is kept. A link is thus
        // judged by where it stands and not by its target, which matches remove() deleting the
        // link alone.
        const QString canonical = info.isSymLink() ? QFileInfo(info.absolutePath()).canonicalFilePath() + "/" + info.fileName()
                                                   : info.canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical);
    }
    // For a missing path the immediate parent is resolved if it exists; otherwise the path is only
    // tidied as text.
    const QFileInfo parent(info.absolutePath());
    const QString parentPath = parent.exists() ? parent.canonicalFilePath() : QDir::cleanPath(info.absolutePath());
    return QDir::cleanPath(parentPath + "/" + info.fileName());
}

} // namespace

bool ModelFolderGuard::isInside(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString root = resolved(folder);
    const QString target = resolved(path);
    // The added slash keeps sibling folders apart: "/m/ab" starts with "/m/a" but not with
    // "/m/a/". The folder itself does not count as inside.
    return target.startsWith(root + "/") && target.size() > root.size() + 1;
}

Status ModelFolderGuard::check(const QString& folder, const QString& path)
{
    if (isInside(folder, path))
        return std::nullopt;
    const QString message = QStringLiteral("Refused to delete %1: it is not inside the model folder %2").arg(path, folder);
    printLine(message);
    return AppError{QStringLiteral("ModelFolderGuard"), 1, message, {}};
}

Status ModelFolderGuard::remove(const QString& folder, const QString& path)
{
    if (Status refused = check(folder, path))
        return refused;
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is gone, so links are tested
    // separately to let a dangling one still be removed.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    // A link is removed as a link; its target is left alone.
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        return AppError{QStringLiteral("ModelFolderGuard"), 2, QStringLiteral("Could not remove ") + path, {}};
    return std::nullopt;
}
