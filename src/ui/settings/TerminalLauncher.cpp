/*
 * Finds a terminal emulator and starts a program in it. command() only builds the line and open()
 * runs it; the search, the environment and the process start are virtual, so a subclass can
 * replace each of them.
 */
#include "ui/settings/TerminalLauncher.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// How each known terminal is told which program to run.
QStringList runArguments(const QString& terminal, const QString& script)
{
    // Only the file name counts, so "/usr/bin/kgx" matches "kgx". A link is not resolved:
    // x-terminal-emulator gets "-e" whatever it points to.
    const QString name = QFileInfo(terminal).fileName();
    if (name == QLatin1String("gnome-terminal") || name == QLatin1String("kgx") || name == QLatin1String("ptyxis"))
        return {QStringLiteral("--"), script};
    return {QStringLiteral("-e"), script};
}

} // namespace

std::optional<QStringList> TerminalLauncher::command(const QString& script) const
{
    QStringList candidates{QStringLiteral("x-terminal-emulator")};
    // The variable is looked up as one program name and is not split into arguments.
    if (const QString variable = terminalVariable(); !variable.isEmpty())
        candidates.append(variable);
    candidates << QStringLiteral("gnome-terminal") << QStringLiteral("konsole") << QStringLiteral("xfce4-terminal")
               << QStringLiteral("mate-terminal") << QStringLiteral("kgx") << QStringLiteral("xterm");
    for (const QString& candidate : std::as_const(candidates)) {
        const QString program = findExecutable(candidate);
        // The first hit ends the search; should it fail to start, open() does not go on to the
        // next.
        if (!program.isEmpty())
            return QStringList{program} + runArguments(program, script);
    }
    return std::nullopt;
}

bool TerminalLauncher::open(const QString& script)
{
    std::optional<QStringList> line = command(script);
    if (!line)
        return false;
    // command() puts the program first, so what remains in the list is its arguments.
    const QString program = line->takeFirst();
    return startDetached(program, *line);
}

TerminalLauncher& TerminalLauncher::system()
{
    static TerminalLauncher launcher;
    return launcher;
}

QString TerminalLauncher::findExecutable(const QString& name) const
{
    return QStandardPaths::findExecutable(name);
}

QString TerminalLauncher::terminalVariable() const
{
    return qEnvironmentVariable("TERMINAL");
}

bool TerminalLauncher::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}
