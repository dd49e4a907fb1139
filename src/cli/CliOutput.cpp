/*
 * Writes the command's own text to C streams as UTF-8, flushing after each message; the two forms
 * that answer an exit status let a caller report and return in one statement.
 */
#include "cli/CliOutput.h"

namespace CliOutput {

void text(std::FILE* out, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fflush(out);
}

void line(std::FILE* out, const QString& text)
{
    CliOutput::text(out, text + '\n');
}

void error(const QString& message)
{
    line(stderr, "scrivora-cli: " + message);
}

int usageError(const QString& command, const QString& message)
{
    // With no command the hint reads "Try 'scrivora-cli --help'.".
    const QString name = command.isEmpty() ? QStringLiteral("scrivora-cli") : "scrivora-cli " + command;
    line(stderr, name + ": " + message + "\nTry '" + name + " --help'.");
    return 2;
}

int refusal(const QString& message)
{
    error(message);
    return 2;
}

}
