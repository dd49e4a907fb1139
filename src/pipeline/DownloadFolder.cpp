/*
 * Ties the lifetime of a download folder to a file lock. make creates the folder and holds an
 * flock on its mark through m_lock; the system drops that lock when the process ends, however it
 * ends. sweep relies on this: a mark it can lock belongs to no live download, so it takes the
 * folder over and discards it. Ownership moves with the descriptor, and -1 means nothing is owned.
 */
#include "pipeline/DownloadFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const QString DownloadFolder::markName = QStringLiteral(".scrivora-download");

namespace {

constexpr int maxNameTries = 1000;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Reads errno, so it must be called before anything else can change it after the failed call.
AppError folderError(const QString& path, const QString& what)
{
    return {QStringLiteral("DownloadFolder"), errno,
            QStringLiteral("Could not %1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))), {}};
}

// The mark is made and locked under another name and then renamed into place, so a sweep never finds a mark
// that is not yet locked.
int placeLockedMark(const QString& folder)
{
    const QString pending = folder + QStringLiteral("/.scrivora-download-pending");
    const int lock = ::open(encoded(pending).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0)
        return -1;
    // The lock belongs to the open file and not to its name, so it survives the rename.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0
        || ::rename(encoded(pending).constData(), encoded(folder + '/' + DownloadFolder::markName).constData()) != 0) {
        // unlink and close can overwrite errno, which the caller still needs for its message.
        const int error = errno;
        ::unlink(encoded(pending).constData());
        ::close(lock);
        errno = error;
        return -1;
    }
    return lock;
}

// Files and links in folder (never what a link points at) go; a folder inside stays, and so does the folder.
void removeFiles(const QString& folder)
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        if (name != DownloadFolder::markName)
            ::unlink(encoded(folder + '/' + name).constData());
}

// The mark at path is locked by this process through lock and still the same file: a process that kept or
// discarded its download removes the mark before it lets go of the lock.
bool stillTheMark(const QString& path, int lock)
{
    struct stat opened {};
    struct stat named {};
    // Compares the opened file with the one now at the path by device and inode; a mark that was
    // removed or replaced between open and flock does not match.
    return ::fstat(lock, &opened) == 0 && ::lstat(encoded(path).constData(), &named) == 0 && S_ISREG(named.st_mode)
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

Result<DownloadFolder> DownloadFolder::make(const QString& saveFolder, const QString& name)
{
    QString path = QDir::cleanPath(saveFolder + '/' + name);
    // mkdir both tests and claims the name, so two downloads cannot get the same folder. If "clip"
    // is taken, "clip-2" is tried next, and "clip-1000" is the last try. An error other than
    // EEXIST ends the loop at once.
    for (int attempt = 2; ::mkdir(encoded(path).constData(), 0755) != 0; ++attempt) {
        if (errno != EEXIST || attempt > maxNameTries)
            return folderError(path, QStringLiteral("make the download folder"));
        path = QDir::cleanPath(saveFolder + '/' + name + '-' + QString::number(attempt));
    }
    const int lock = placeLockedMark(path);
    if (lock < 0) {
        // The error is built before rmdir, which could change errno.
        const AppError error = folderError(path, QStringLiteral("mark the download folder"));
        ::rmdir(encoded(path).constData());
        return error;
    }
    return DownloadFolder(path, lock);
}

int DownloadFolder::sweep(const QString& saveFolder)
{
    int removed = 0;
    const QStringList names = QDir(saveFolder).entryList(QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString folder = saveFolder + '/' + name;
        const QString mark = folder + '/' + markName;
        // O_NOFOLLOW refuses a link in place of the mark, and O_NONBLOCK keeps the open from
        // hanging if the name is a pipe.
        const int lock = ::open(encoded(mark).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (lock < 0)
            continue;
        // The lock attempt also fails for a download running in this same process, since flock
        // works per open file.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0 && stillTheMark(mark, lock)) {
            // The temporary takes ownership of the descriptor and discard closes it, hence the
            // continue past the close below.
            DownloadFolder(folder, lock).discard();
            ++removed;
            continue;
        }
        ::close(lock);
    }
    return removed;
}

DownloadFolder::DownloadFolder(DownloadFolder&& other) noexcept
    : m_path(std::move(other.m_path)), m_lock(std::exchange(other.m_lock, -1))
{
}

DownloadFolder& DownloadFolder::operator=(DownloadFolder&& other) noexcept
{
    if (this != &other) {
        // The old descriptor is closed first, or it would leak and keep its folder locked.
        release();
        m_path = std::move(other.m_path);
        m_lock = std::exchange(other.m_lock, -1);
    }
    return *this;
}

DownloadFolder::~DownloadFolder()
{
    release();
}

void DownloadFolder::keep()
{
    // Once kept, discarded or moved from, an object owns nothing, so a later keep or discard does
    // nothing and cannot delete a kept file.
    if (m_lock < 0)
        return;
    ::unlink(encoded(m_path + '/' + markName).constData());
    release();
}

void DownloadFolder::discard()
{
    if (m_lock < 0)
        return;
    // Files go before the mark: if the process dies partway, the mark is still there and the next
    // sweep finishes the job.
    removeFiles(m_path);
    ::unlink(encoded(m_path + '/' + markName).constData());
    ::rmdir(encoded(m_path).constData());
    release();
}

void DownloadFolder::release()
{
    if (m_lock >= 0)
        ::close(std::exchange(m_lock, -1));
}
