#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

// A small tmpfs mounted on a new folder for one test and filled, so that a write meets a really full disk
// ("No space left on device" from the kernel, after the file was created). Mounting needs root, as tests run
// here and in CI; elsewhere problem() says why, and the test skips with it.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const QString& mountPoint, int kilobytes = 512) : m_path(mountPoint)
    {
        if (!QDir().mkpath(m_path)) {
            m_problem = "cannot make the folder " + m_path.toStdString();
            return;
        }
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
        const QByteArray target = QFile::encodeName(m_path);
        if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            m_problem = std::string("a small tmpfs for a full disk cannot be mounted here (it needs root): ")
                + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    const std::optional<std::string>& problem() const { return m_problem; }
    const QString& path() const { return m_path; }

    // Fills the file system from a hidden file until the kernel refuses a byte more, then gives back
    // `leftBytes` (whole pages) of it. False when it did not come out so.
    bool fillLeaving(long leftBytes = 0)
    {
        const QByteArray filler = QFile::encodeName(m_path + "/.filler");
        const int descriptor = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return false;
        const QByteArray block(4096, 'x');
        off_t size = 0;
        for (ssize_t written; (written = ::write(descriptor, block.constData(), block.size())) > 0;)
            size += written;
        const bool full = errno == ENOSPC;
        const bool shrunk = ::ftruncate(descriptor, size - std::min<off_t>(size, leftBytes)) == 0;
        ::close(descriptor);
        return full && shrunk && freeBytes() == leftBytes;
    }

    long freeBytes() const
    {
        struct statvfs status {};
        if (::statvfs(QFile::encodeName(m_path).constData(), &status) != 0)
            return -1;
        return long(status.f_bavail) * long(status.f_frsize);
    }

    // The folder's entries other than the filler, hidden ones included.
    QStringList entries() const
    {
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        QStringList names = QDir(m_path).entryList(all);
        names.removeAll(QStringLiteral(".filler"));
        return names;
    }

private:
    QString m_path;
    std::optional<std::string> m_problem;
    bool m_mounted = false;
};
