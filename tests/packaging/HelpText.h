#pragma once

#include <QString>
#include <QStringList>

// What a program's --help text names, read the way a reader of it would.
namespace HelpText {

// The lines of its "Commands:" list, each cut to its command words: "transcribe", "models list".
QStringList commands(const QString& help);

// Every option the help lists in its option column, short and long: "-r", "--recursive".
QStringList options(const QString& help);

// The description of one option's line, after its name and argument.
QString described(const QString& help, const QString& option);

// The words of a list such as "a, b, c or d", "formats: a, b, c (default a)".
QStringList listed(const QString& description);

}
