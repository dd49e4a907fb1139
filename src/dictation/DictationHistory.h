#pragma once

#include "model/Result.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

// One dictation as the Dictation page lists it.
struct DictationRecord {
    QString text;
    QDateTime time;
    // The application whose window was the target; empty when the desktop did not say.
    QString application;

    bool operator==(const DictationRecord&) const = default;
};

// The last dictations, newest first, kept in a small file of their own in the application's data folder.
// Nothing else of a dictation is stored.
class DictationHistory : public QObject {
    Q_OBJECT

public:
    static constexpr int capacity = 50;

    // An empty path means the file in the application's data folder.
    explicit DictationHistory(const QString& path = {}, QObject* parent = nullptr);

    QList<DictationRecord> records() const { return m_records; }
    // Adds a dictation; the oldest beyond the capacity is dropped. A failed write keeps it in memory.
    void add(const DictationRecord& record);
    // Why the kept dictations could not be read or written; empty when all is well.
    QString errorMessage() const { return m_errorMessage; }

signals:
    void changed();

private:
    void load();
    Status save() const;

    QString m_path;
    QList<DictationRecord> m_records;
    QString m_errorMessage;
};
