/*
 * Keeps the recent dictations in memory and mirrors them in a JSON file. The constructor loads the
 * file once; after that the list in memory leads, and add() rewrites the whole file from it.
 * Reading and writing report through the same m_errorMessage, so it tells of the latest attempt
 * only.
 */
#include "dictation/DictationHistory.h"

#include "model/FileUtils.h"
#include "model/WholeFileWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString defaultPath()
{
    // Gives an empty path when the data folder cannot be had.
    const Result<QString> folder = FileUtils::appSupportDirectory();
    return folder ? folder.value() + QStringLiteral("/dictation-history.json") : QString();
}

} // namespace

DictationHistory::DictationHistory(const QString& path, QObject* parent)
    : QObject(parent), m_path(path.isEmpty() ? defaultPath() : path)
{
    load();
}

void DictationHistory::load()
{
    QFile file(m_path);
    // No file yet is the normal state before the first dictation, so it sets no error.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_errorMessage = QStringLiteral("The recent dictations could not be read: %1").arg(file.errorString());
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isArray()) {
        m_errorMessage = QStringLiteral("The recent dictations could not be read: %1").arg(parseError.errorString());
        return;
    }
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        m_records.append({entry.value("text").toString(),
                          QDateTime::fromString(entry.value("time").toString(), Qt::ISODateWithMs),
                          entry.value("application").toString()});
    }
    // A file with more entries than the capacity is cut here; the newest stand first, so the
    // oldest go.
    m_records = m_records.mid(0, capacity);
}

void DictationHistory::add(const DictationRecord& record)
{
    m_records.prepend(record);
    // With 50 records kept, the new one makes 51 and indexes 0 to 49 stay, which drops the oldest.
    m_records = m_records.mid(0, capacity);
    const Status failed = save();
    // A successful save also clears an error left by an earlier read or write. changed() follows
    // either way, because the list in memory has changed even when the file has not.
    m_errorMessage = failed ? failed->description : QString();
    emit changed();
}

Status DictationHistory::save() const
{
    QJsonArray entries;
    for (const DictationRecord& record : m_records)
        entries.append(QJsonObject{{"text", record.text},
                                   {"time", record.time.toString(Qt::ISODateWithMs)},
                                   {"application", record.application}});
    if (Status failed = WholeFileWriter::write(m_path, QJsonDocument(entries).toJson()))
        return AppError{"Dictation", 4, QStringLiteral("The recent dictations could not be saved: %1").arg(failed->description), {}};
    return std::nullopt;
}
