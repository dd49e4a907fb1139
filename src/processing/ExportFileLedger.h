#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// Which job wrote which automatic export file, and a digest of what it wrote, kept in a JSON file of the
// data folder. A file counts as a job's own only while it still holds what that job wrote, so neither
// another job's file nor one the user placed or edited there is ever replaced.
class ExportFileLedger {
public:
    // Reads the records at path; without a path, or when they cannot be read, it starts empty.
    explicit ExportFileLedger(const QString& path);

    // "<data folder>/export-files.json"; empty (records kept in memory only) when there is no data folder.
    static QString defaultPath();

    bool isOwnFile(const QString& file, const QString& jobId) const;
    // The job's own files (as isOwnFile sees them) that wanted accepts, by path.
    QStringList ownFiles(const QString& jobId, const std::function<bool(const QString& file)>& wanted) const;
    // Remembers that the job wrote data to file and saves the records.
    Status record(const QString& file, const QString& jobId, const QByteArray& data);

private:
    struct Entry {
        QString jobId;
        QByteArray digest;
    };
    static QByteArray digest(const QByteArray& data);
    void load();
    Status save() const;

    QString m_path;
    QHash<QString, Entry> m_entries;
};
