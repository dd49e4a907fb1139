/*
 * Brings the old store file and its two companions from the data home into the Quillmark folder,
 * and undoes the finished moves when one of them fails. migrate() checks both places first, then
 * moves file by file through m_mover, noting each finished move so that moveBack() can reverse it.
 * Its result is the path to open, whether or not anything moved.
 */
#include "model/StoreMigration.h"

#include "model/Console.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>

namespace {

// The main file comes first, so an undo in reverse order puts it back last, beside companions
// already returned.
const char* const kSuffixes[] = {"", "-wal", "-shm"};

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

StoreMigration::StoreMigration(Mover mover) : m_mover(std::move(mover)) {}

// A "-wal" must never land beside a different store, so nothing moves unless the old store exists
// and none of the three new files does.
QString StoreMigration::migrate(const QString& applicationSupport) const
{
    const QString storeFolder = applicationSupport + "/Quillmark";
    QDir().mkpath(storeFolder);
    const QString oldStore = applicationSupport + "/default.store";
    const QString newStore = storeFolder + "/default.store";
    // Nothing to move, as on a first launch or after an earlier move.
    if (!QFileInfo::exists(oldStore))
        return newStore;
    for (const char* suffix : kSuffixes)
        if (QFileInfo::exists(newStore + suffix))
            return newStore;
    QList<QPair<QString, QString>> moved;
    for (const char* suffix : kSuffixes) {
        const QString from = oldStore + suffix;
        const QString to = newStore + suffix;
        if (!QFileInfo::exists(from))
            continue;
        if (Status failed = m_mover(from, to)) {
            printLine("Failed to migrate " + fileName(from) + ": " + failed->description);
            moveBack(moved);
            // Normally the old path, restored by moveBack(). If the main file could not go back,
            // its data is at the new path.
            return QFileInfo::exists(oldStore) ? oldStore : newStore;
        }
        printLine("Migrated " + fileName(from) + QString(" %1 ").arg(QChar(0x2192)) + to);
        moved.append({from, to});
    }
    return newStore;
}

void StoreMigration::moveBack(const QList<QPair<QString, QString>>& moved) const
{
    for (auto step = moved.crbegin(); step != moved.crend(); ++step)
        if (Status failed = m_mover(step->second, step->first))
            printLine("Failed to migrate " + fileName(step->first) + ": cannot move it back: " + failed->description);
}

Status StoreMigration::renameFile(const QString& from, const QString& to)
{
    // With an error_code, rename reports a failure instead of throwing, so it can be returned as a
    // Status.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdString()), std::filesystem::path(to.toStdString()), error);
    if (error)
        return AppError{"FileSystem", error.value(), QString::fromStdString(error.message()), {}};
    return std::nullopt;
}
