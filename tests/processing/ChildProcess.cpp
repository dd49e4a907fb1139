/*
 * Runs a tool and blocks until it ends; if it cannot start, hangs past the ceiling or crashes, the
 * exit code stays -1 and standardError says why.
 */
#include "ChildProcess.h"

#include "HangCeiling.h"

#include <QProcess>

ChildProcess ChildProcess::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ChildProcess result;
    if (!process.waitForFinished(hangCeilingMs) || process.exitStatus() != QProcess::NormalExit) {
        result.standardError = (program + " did not finish: " + process.errorString()).toUtf8();
        return result;
    }
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}
