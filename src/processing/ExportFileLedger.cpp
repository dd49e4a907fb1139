/*
 * Remembers for each export path which job wrote it and the SHA-256 of what it wrote, so a later
 * export can tell its own untouched file from others. The constructor loads the records, the
 * queries check them against the files now on disk, and record updates them and saves the whole
 * set again. With an empty path nothing is loaded or saved.
 */
#include "processing/ExportFileLedger.h"

#include "model/Console.h"
#include "model/FileUtils.h"
#include "model/WholeFileWriter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

ExportFileLedger::ExportFileLedger(const QString& path) : m_path(path)
{
    if (!m_path.isEmpty() && QFile::exists(m_path))
        load();
}

QString ExportFileLedger::defaultPath()
{
    const Result<QString> folder = FileUtils::appSupportDirectory();
    if (!folder) {
        printLine("Export files are not recorded: " + folder.error().description);
        return {};
    }
    return folder.value() + "/export-files.json";
}

bool ExportFileLedger::isOwnFile(const QString& file, const QString& jobId) const
{
    const auto entry = m_entries.constFind(file);
    if (entry == m_entries.constEnd() || entry->jobId != jobId)
        return false;
    QFile existing(file);
    // Hashes the present content, so a file that was edited, removed or cannot be opened no longer
    // counts as the job's own.
    return existing.open(QIODevice::ReadOnly) && digest(existing.readAll()) == entry->digest;
}

QStringList ExportFileLedger::ownFiles(const QString& jobId, const std::function<bool(const QString& file)>& wanted) const
{
    QStringList files;
    // isOwnFile comes last because it reads and hashes the whole file; the two cheaper tests spare
    // that for most mismatches.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->jobId == jobId && wanted(it.key()) && isOwnFile(it.key(), jobId))
            files.append(it.key());
    // A QHash has no fixed order, so sorting makes the result repeatable.
    files.sort();
    return files;
}

Status ExportFileLedger::record(const QString& file, const QString& jobId, const QByteArray& data)
{
    // Replaces an earlier record of the same path, so the last job to record a file owns it. The
    // file must already be on disk, or the clean-up below drops the new record at once.
    m_entries.insert(file, {jobId, digest(data)});
    // Records of files that are gone would only grow the ledger.
    m_entries.removeIf([](const auto& entry) { return !QFileInfo::exists(entry.key()); });
    return save();
}

QByteArray ExportFileLedger::digest(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Unreadable records are dropped: the queue then treats every file as someone else's and adds a number.
void ExportFileLedger::load()
{
    QFile file(m_path);
    QJsonParseError error;
    const QJsonDocument document =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error) : QJsonDocument();
    if (!document.isObject()) {
        printLine("Cannot read the records of exported files in " + m_path + "; no earlier export is replaced");
        return;
    }
    const QJsonObject files = document.object().value("files").toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        // A missing field becomes an empty string, and an empty digest never equals the 64 hex
        // digits that digest returns, so such a record matches no file.
        m_entries.insert(it.key(), {entry.value("job").toString(), entry.value("sha256").toString().toLatin1()});
    }
}

Status ExportFileLedger::save() const
{
    if (m_path.isEmpty())
        return std::nullopt;
    QJsonObject files;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        files.insert(it.key(), QJsonObject{{"job", it->jobId}, {"sha256", QString::fromLatin1(it->digest)}});
    return WholeFileWriter::write(m_path, QJsonDocument(QJsonObject{{"files", files}}).toJson());
}
