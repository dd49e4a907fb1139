/*
 * Runs a program to its end under the tests' time ceiling and gathers its status and output, and
 * splits the build's comma-separated list of programs.
 */
#include "ProgramRun.h"

#include "HangCeiling.h"

#include <QProcess>

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    // A failed start, a timeout and a crash all leave finished false.
    run.finished = process.waitForFinished(hangCeilingMs) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QStringList installedPrograms()
{
    return QString(SCRIVORA_PROGRAMS).split(',');
}
