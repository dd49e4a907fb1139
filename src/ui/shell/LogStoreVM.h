#pragma once

#include "platform/SystemJournal.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <functional>

class Scheduler;

// The log of one launch: "app.log" in the data folder's "log" folder, emptied at each start,
// readable only by the user. Captured standard output and error arrive through appendLog.
class LogStoreVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString logFilePath READ logFilePath CONSTANT)

public:
    LogStoreVM(const QString& fileName, Scheduler& scheduler, SystemJournal systemJournal = SystemJournal(),
               QObject* parent = nullptr);
    ~LogStoreVM() override;

    QString logFilePath() const { return m_logFilePath; }

    // Writes "[time] message\n" and syncs it to disk at once.
    Q_INVOKABLE void appendLog(const QString& message);

    // Delivers, on the main thread, the lines of this program's error and fault entries in the user's
    // journal from the last `minutes` minutes, then calls completion. Reading runs off the main thread;
    // nothing is delivered once receiver is gone.
    void readSystemLog(int minutes, QObject* receiver, std::function<void(const QString&)> line,
        std::function<void()> completion) const;

    // A fresh state object for one presentation of the log viewer, owned by the caller (QML).
    Q_INVOKABLE QObject* makeViewer();

private:
    Scheduler& m_scheduler;
    SystemJournal m_systemJournal;
    QString m_logFilePath;
    QFile m_file;
};
