#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// A journalctl of the test's own: a shell script in a temporary folder that records its arguments,
// prints the given output and error, and exits with the given code. Output set with thenPrint is
// held back until the test calls release, so a test can see lines arrive while the program runs.
class FakeJournalctl {
public:
    explicit FakeJournalctl(const QByteArray& output, int exitCode = 0, const QByteArray& error = {});

    QString program() const { return m_dir.filePath("journalctl"); }
    // What the last run was given.
    QStringList arguments() const;

    // What later runs print.
    void setOutput(const QByteArray& output);

    void thenPrint(const QByteArray& laterOutput);
    void release();

private:
    void write(const QString& name, const QByteArray& contents) const;

    QTemporaryDir m_dir;
};
