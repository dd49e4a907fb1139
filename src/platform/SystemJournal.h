#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The system log of this program: this user's journal entries from this process's name, at priority
// "err" or more severe (errors and faults), read through journalctl's JSON output.
class SystemJournal {
public:
    // program: the journalctl to run, by name (looked up in PATH) or path.
    explicit SystemJournal(QString program = QStringLiteral("journalctl"));

    QString program() const { return m_program; }
    QStringList arguments(int minutes) const;

    // Returns at once. Runs journalctl off the calling thread and hands the text lines of the entries
    // of the last `minutes` minutes to `line`, as they are read, then calls `completion`; both run on
    // the main thread, and not at all once receiver is gone. When journalctl cannot be run or fails,
    // `line` gets "Failed to run log command: " and the reason, which is also printed.
    void read(int minutes, QObject* receiver, std::function<void(const QString&)> line,
              std::function<void()> completion) const;

private:
    QString m_program;
};
