/*
 * Keeps all secrets as one JSON object that maps record ids to strings, or to null for a record
 * marked removed. Nothing is cached: each call loads the whole file, and a change is made by
 * loading, editing the object and writing all of it back. Changes must therefore not overlap, or
 * the later write would drop the earlier one. An unreadable file stops a change before anything is
 * written.
 */
#include "model/SecretFileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

AppError fileError(const QString& what, const QString& path, int code)
{
    return {"SecretFileStore", code, QString("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code))), {}};
}

} // namespace

SecretFileStore::SecretFileStore(QString path) : m_path(std::move(path)) {}

Result<std::optional<QString>> SecretFileStore::read(const QString& recordId)
{
    Result<QJsonObject> secrets = load();
    if (!secrets)
        return secrets.error();
    const QJsonValue value = secrets.value().value(recordId);
    // A missing id gives an undefined value and a removal mark gives null; neither is a string, so
    // both read as no secret.
    if (!value.isString())
        return std::optional<QString>();
    return std::optional<QString>(value.toString());
}

Status SecretFileStore::store(const QString& recordId, const QString& secret)
{
    Result<QJsonObject> secrets = load();
    if (!secrets)
        return secrets.error();
    // insert replaces whatever the id held, which also drops a removal mark.
    secrets.value().insert(recordId, secret);
    return write(secrets.value());
}

Status SecretFileStore::remove(const QString& recordId)
{
    Result<QJsonObject> secrets = load();
    if (!secrets)
        return secrets.error();
    // An unknown id is a success without rewriting the file. A marked id counts as contained, so
    // its mark is removed below.
    if (!secrets.value().contains(recordId))
        return std::nullopt;
    secrets.value().remove(recordId);
    return write(secrets.value());
}

// A mark is the record's name with no secret (null), which read() takes as no secret.
Status SecretFileStore::markRemoved(const QString& recordId)
{
    Result<QJsonObject> secrets = load();
    if (!secrets)
        return secrets.error();
    secrets.value().insert(recordId, QJsonValue::Null);
    return write(secrets.value());
}

Result<QStringList> SecretFileStore::markedRemoved() const
{
    Result<QJsonObject> secrets = load();
    if (!secrets)
        return secrets.error();
    QStringList marked;
    for (auto entry = secrets.value().constBegin(); entry != secrets.value().constEnd(); ++entry)
        if (entry.value().isNull())
            marked.append(entry.key());
    return marked;
}

std::optional<QString> SecretFileStore::fileHolding(const QString& recordId) const
{
    // A file that cannot be loaded gives the same answer as one without the secret.
    const Result<QJsonObject> secrets = load();
    if (secrets && secrets.value().value(recordId).isString())
        return m_path;
    return std::nullopt;
}

Result<QJsonObject> SecretFileStore::load() const
{
    QFile file(m_path);
    // No file yet means no secrets, which lets the first store() start from an empty object.
    if (!file.exists())
        return QJsonObject();
    if (!file.open(QIODevice::ReadOnly))
        return AppError{"SecretFileStore", int(file.error()), "Cannot read " + m_path + ": " + file.errorString(), {}};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Damaged JSON is an error rather than an empty object; otherwise the next store() would
    // replace all the old secrets with a single new one.
    if (!document.isObject())
        return AppError{"SecretFileStore", 1, "Cannot read " + m_path + ": " + parseError.errorString(), {}};
    return document.object();
}

// The file is created with mode 0600 from the start and replaced in one rename, so no reader ever
// sees it open to others or half written.
Status SecretFileStore::write(const QJsonObject& secrets) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return AppError{"SecretFileStore", 2, "Cannot create the folder " + folder, {}};
    // The temporary file sits in the same folder as the target, because rename replaces a file in
    // one step only within one file system.
    const QByteArray temporary = QFile::encodeName(m_path + ".new");
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fileError("Cannot write", m_path, errno);
    const QByteArray bytes = QJsonDocument(secrets).toJson(QJsonDocument::Compact);
    qsizetype written = 0;
    // write may take fewer bytes than asked. If it takes 60 of 100, the next round starts at
    // offset 60 and asks for the other 40.
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // A signal interrupted the call before any byte was taken, so the same range is tried
        // again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // The code is saved first because close and unlink may overwrite errno.
            const int code = errno;
            ::close(fd);
            ::unlink(temporary.constData());
            return fileError("Cannot write", m_path, code);
        }
        written += count;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fileError("Cannot write", m_path, code);
    }
    // Reached only after fsync and close have succeeded, so the old file stays in place until the
    // new contents have been flushed.
    if (::rename(temporary.constData(), QFile::encodeName(m_path).constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fileError("Cannot replace", m_path, code);
    }
    return std::nullopt;
}
