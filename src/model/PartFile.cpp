/*
 * Builds a file under a temporary name beside its destination, then swaps it in with a rename.
 * copy() runs the whole path: reserve() creates an empty part, copyFrom() fills it, commit() syncs
 * and renames it, and discard() deletes it when either of those two fails. A caller that writes
 * the part itself must have flushed its writes before commit(), which reopens the part by path.
 */
#include "model/PartFile.h"

#include "model/DiskFull.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString suffix = ".part";
constexpr qint64 copyBlock = 1 << 20;

AppError partError(const QString& path, const QString& what, const QString& reason)
{
    const QString description = DiskFull::isReportedIn(reason) ? DiskFull::message(path)
                                                               : QString("Could not %1 %2: %3").arg(what, path, reason);
    return {"PartFile", -1, description, {}};
}

AppError systemError(const QString& path, const QString& what)
{
    return partError(path, what, QString::fromLocal8Bit(std::strerror(errno)));
}

// fsync of a file, or of a folder so that a rename in it survives a crash.
bool syncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    // close() may overwrite errno, which systemError() reads after a failed sync.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

} // namespace

Result<PartFile> PartFile::reserve(const QString& destination)
{
    const QString target = QFileInfo(destination).absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        return partError(folder, "create the folder", "it cannot be made");
    QTemporaryFile reserved(target + ".XXXXXX" + suffix);
    // Otherwise the file would vanish when reserved goes out of scope, before the caller could
    // write to it.
    reserved.setAutoRemove(false);
    if (!reserved.open())
        return partError(target, "create", reserved.errorString());
    return PartFile(reserved.fileName(), target);
}

Status PartFile::copy(const QString& source, const QString& destination)
{
    Result<PartFile> part = reserve(destination);
    if (!part)
        return part.error();
    Status done = part.value().copyFrom(source);
    // A Status holds an error or nothing, so !done means the copy succeeded; only then may
    // commit() run.
    if (!done)
        done = part.value().commit();
    if (done)
        part.value().discard();
    return done;
}

int PartFile::removeLeftovers(const QString& folder, const QString& destinationName)
{
    // For "Talk.mp3" this gives "Talk.mp3.*.part", which matches "Talk.mp3.a1B2c3.part"; an empty
    // name gives "*.part".
    const QString pattern = (destinationName.isEmpty() ? QString("*") : destinationName + ".*") + suffix;
    int removed = 0;
    for (const QString& name : QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden))
        removed += QFile::remove(folder + "/" + name) ? 1 : 0;
    return removed;
}

Status PartFile::copyFrom(const QString& source) const
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return partError(source, "read", in.errorString());
    QFile out(m_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return partError(m_path, "write", out.errorString());
    QByteArray block;
    while (!(block = in.read(copyBlock)).isEmpty())
        if (out.write(block) != block.size())
            return partError(m_path, "write", out.errorString());
    // read() returns an empty block both at the end and on an error, so the two are told apart
    // here.
    if (in.error() != QFile::NoError)
        return partError(source, "read", in.errorString());
    // QFile buffers writes, so a failed write may show only here.
    if (!out.flush())
        return partError(m_path, "write", out.errorString());
    return std::nullopt;
}

Status PartFile::commit() const
{
    // The contents must reach the disk before the rename; otherwise a crash could leave the
    // destination name on incomplete data.
    if (!syncPath(m_path, O_RDONLY))
        return systemError(m_path, "write");
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_destination).constData()) != 0)
        return systemError(m_destination, "move the finished file to");
    if (!syncPath(QFileInfo(m_destination).absolutePath(), O_RDONLY | O_DIRECTORY))
        return systemError(m_destination, "write");
    return std::nullopt;
}

void PartFile::discard() const
{
    QFile::remove(m_path);
}
