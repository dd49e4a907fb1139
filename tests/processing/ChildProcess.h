#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A finished run of a command-line tool: its exit code and both outputs.
struct ChildProcess {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    static ChildProcess run(const QString& program, const QStringList& arguments);
};
