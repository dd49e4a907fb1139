#pragma once

#include <QString>
#include <QStringList>

// Opens a program in the user's terminal emulator, started with an argument list (never a shell line):
// x-terminal-emulator, then $TERMINAL, then a few known terminals, the first one found on the search path.
class TerminalLauncher {
public:
    virtual ~TerminalLauncher() = default;

    // The terminal's program and the arguments that make it run script; none when no terminal is found.
    std::optional<QStringList> command(const QString& script) const;
    // Runs the command detached; false when it could not be started.
    bool open(const QString& script);

    static TerminalLauncher& system();

protected:
    // The executable of that name on the search path, or the empty text.
    virtual QString findExecutable(const QString& name) const;
    virtual QString terminalVariable() const;
    virtual bool startDetached(const QString& program, const QStringList& arguments);
};
