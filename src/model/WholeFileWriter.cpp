#include "model/WholeFileWriter.h"

#include "mlrt/FileKind.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

QString reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

AppError cannotWrite(const QString& path, const QString& cause)
{
    return AppError{QStringLiteral("File"), -1, "Could not write " + path + ": " + cause,
                    {{WholeFileWriter::reasonKey, cause}}};
}

// What the destination is: absent or a link (the rename takes the name over), or a regular file whose
// permissions the new file keeps; anything else is refused.
Result<std::optional<mode_t>> keptMode(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return std::optional<mode_t>();
        return cannotWrite(path, reason(errno));
    }
    if (S_ISLNK(status.st_mode))
        return std::optional<mode_t>();
    if (!S_ISREG(status.st_mode)) {
        const QLatin1String kind(mlrt::fileKindName(status.st_mode));
        return cannotWrite(path, QStringLiteral("it is %1, not a regular file").arg(kind));
    }
    return std::optional<mode_t>(status.st_mode & 07777);
}

// The new file beside the destination, removed unless it was renamed over it. Its name is short, so a
// destination whose name fills the 255 bytes a name may have still gets one.
class SideFile {
public:
    explicit SideFile(const QString& destination) : m_destination(destination) {}
    ~SideFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }

    Status create(std::optional<mode_t> mode)
    {
        const QByteArray folder = QFile::encodeName(QFileInfo(m_destination).path());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const quint64 random = QRandomGenerator::system()->generate64();
            const QByteArray name = folder + "/.partial-" + QByteArray::number(random, 16);
            m_descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (m_descriptor < 0 && errno == EEXIST)
                continue;
            if (m_descriptor < 0)
                return cannotWrite(m_destination, reason(errno));
            m_name = name;
            if (mode && ::fchmod(m_descriptor, *mode) != 0)
                return cannotWrite(m_destination, reason(errno));
            return std::nullopt;
        }
        return cannotWrite(m_destination, QStringLiteral("no free name for a file beside it"));
    }

    Status write(const QByteArray& data)
    {
        const char* next = data.constData();
        qsizetype left = data.size();
        while (left > 0) {
            const ssize_t count = ::write(m_descriptor, next, size_t(left));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return cannotWrite(m_destination, reason(count < 0 ? errno : ENOSPC));
            next += count;
            left -= count;
        }
        return std::nullopt;
    }

    // Synced and closed before the rename, so a full disk or a failing device is told here, not lost.
    Status commit()
    {
        if (::fsync(m_descriptor) != 0)
            return cannotWrite(m_destination, reason(errno));
        const int closed = ::close(std::exchange(m_descriptor, -1));
        if (closed != 0)
            return cannotWrite(m_destination, reason(errno));
        // Checked again at the last moment: a folder or device that took the name meanwhile is not replaced.
        if (const Result<std::optional<mode_t>> mode = keptMode(m_destination); !mode)
            return mode.error();
        if (::rename(m_name.constData(), QFile::encodeName(m_destination).constData()) != 0)
            return cannotWrite(m_destination, reason(errno));
        m_name.clear();
        return std::nullopt;
    }

private:
    QString m_destination;
    QByteArray m_name;
    int m_descriptor = -1;
};

} // namespace

Status WholeFileWriter::write(const QString& path, const QByteArray& data)
{
    const Result<std::optional<mode_t>> mode = keptMode(path);
    if (!mode)
        return mode.error();
    SideFile side(path);
    if (Status failed = side.create(mode.value()))
        return failed;
    if (Status failed = side.write(data))
        return failed;
    return side.commit();
}

bool WholeFileWriter::isTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
