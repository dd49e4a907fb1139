/*
 * Gives a run its own locked temporary folder and clears away folders whose runs died. The lock is
 * the sign of life: the creating run holds it until it removes its folder, and the cleanup deletes
 * a folder only after getting that same lock. The store inside is read before the folder goes,
 * because it alone tells which audio files belonged to the dead run.
 */
#include "cli/RunFolder.h"

#include "model/ModelContext.h"
#include "model/PartFile.h"
#include "model/TranscribeJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString lockName = QStringLiteral("owner.lock");
const QString storeName = QStringLiteral("jobs.store");

// The converted audio the jobs of a dead run's store left in the app's audio folder.
void removeAudioOf(const QString& store, const QString& audioFolder)
{
    if (!QFileInfo::exists(store))
        return;
    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(store);
    // An unreadable store only ends the audio cleanup; the caller still removes the folder.
    if (!opened)
        return;
    const Result<QList<TranscribeJob*>> jobs = opened.value()->fetchJobs();
    if (!jobs)
        return;
    for (const TranscribeJob* job : jobs.value()) {
        const QString name = job->id() + QStringLiteral("-audio.wav");
        QFile::remove(QDir(audioFolder).filePath(name));
        PartFile::removeLeftovers(audioFolder, name);
    }
}

// isDir() follows links, so the isSymLink() test is what stops a link to some other directory from
// passing.
bool isOwnFolder(const QFileInfo& entry)
{
    return entry.isDir() && !entry.isSymLink() && entry.ownerId() == ::geteuid()
           && QFileInfo(QDir(entry.filePath()).filePath(lockName)).isFile();
}

} // namespace

Result<std::unique_ptr<RunFolder>> RunFolder::create()
{
    std::unique_ptr<RunFolder> folder(new RunFolder);
    // Checked before the lock is made, since an invalid QTemporaryDir has no path to put it in.
    if (!folder->m_folder.isValid())
        return AppError{"RunFolder", 1, "no temporary folder for the run's jobs: " + folder->m_folder.errorString(), {}};
    folder->m_lock = std::make_unique<QLockFile>(folder->filePath(lockName));
    // Never taken as stale while this process runs, however long the run.
    folder->m_lock->setStaleLockTime(0);
    if (!folder->m_lock->tryLock(0))
        return AppError{"RunFolder", 2, "the run's folder cannot be locked: " + folder->filePath(lockName), {}};
    return folder;
}

int RunFolder::removeLeftovers(const QString& audioFolder)
{
    int removed = 0;
    const QFileInfoList entries =
        QDir(QDir::tempPath()).entryInfoList({prefix + "*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (!isOwnFolder(entry))
            continue;
        // With no stale time, the lock is taken only when the process it names is gone.
        QLockFile lock(QDir(entry.filePath()).filePath(lockName));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        removeAudioOf(QDir(entry.filePath()).filePath(storeName), audioFolder);
        // The lock file lies inside the folder, so it is released before the folder is deleted.
        lock.unlock();
        if (QDir(entry.filePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

void RunFolder::remove()
{
    if (m_lock)
        m_lock->unlock();
    m_folder.remove();
}
