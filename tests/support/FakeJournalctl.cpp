/*
 * Writes a shell script and the small files it reads into one temporary folder, which is the only
 * channel between the test and the running script. The constructor lays down the script, its
 * output and its error text; later calls replace or add files that the script looks for as it
 * runs.
 */
#include "FakeJournalctl.h"

#include <QFile>

FakeJournalctl::FakeJournalctl(const QByteArray& output, int exitCode, const QByteArray& error)
{
    const QByteArray dir = m_dir.path().toUtf8();
    setOutput(output);
    write("error", error);
    // The held-back part waits at most 10 s for its release, so a failing test cannot hang.
    write("journalctl", "#!/bin/sh\n"
                        "cd '" + dir + "' || exit 99\n"
                        "printf '%s\\n' \"$@\" > arguments\n"
                        "cat output\n"
                        "cat error >&2\n"
                        "if [ -e later ]; then\n"
                        "  n=0; while [ ! -e go ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done\n"
                        "  cat later\n"
                        "fi\n"
                        "exit " + QByteArray::number(exitCode) + "\n");
    QFile(program()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList FakeJournalctl::arguments() const
{
    QFile file(m_dir.filePath("arguments"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The script writes one argument a line, so an empty argument is dropped here and one with a
    // line break comes back as two.
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void FakeJournalctl::setOutput(const QByteArray& output)
{
    write("output", output);
}

void FakeJournalctl::thenPrint(const QByteArray& laterOutput)
{
    // The script looks for this file right after printing its first output, so it has to exist
    // before the run.
    write("later", laterOutput);
}

void FakeJournalctl::release()
{
    // Only the file's existence counts, and it stays, so later runs do not wait either.
    write("go", {});
}

void FakeJournalctl::write(const QString& name, const QByteArray& contents) const
{
    QFile file(m_dir.filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
}
