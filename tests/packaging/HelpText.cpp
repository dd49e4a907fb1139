/*
 * Picks command names, option names and option descriptions out of a program's --help text with
 * regular expressions, so that tests can compare them with other documentation. A pattern that
 * finds nothing gives an empty list or string, not an error.
 */
#include "HelpText.h"

#include <QRegularExpression>

namespace HelpText {

QStringList commands(const QString& help)
{
    const QRegularExpression block(QStringLiteral("\nCommands:\n((?:  [^\n]*\n)+)"));
    // One space joins two command words, and a wider gap ends the name: "  models list   Shows"
    // gives "models list".
    const QRegularExpression words(QStringLiteral("^  ([a-z][a-z-]*(?: [a-z][a-z-]*)?)\\b"), QRegularExpression::MultilineOption);
    QStringList found;
    for (auto match = words.globalMatch(block.match(help).captured(1)); match.hasNext();)
        found << match.next().captured(1);
    return found;
}

QStringList options(const QString& help)
{
    const QRegularExpression line(QStringLiteral("^  (?:(-[a-z]), )?(--[a-z][a-z0-9-]*)"), QRegularExpression::MultilineOption);
    QStringList found;
    for (auto match = line.globalMatch(help); match.hasNext();) {
        const QRegularExpressionMatch option = match.next();
        if (option.hasCaptured(1))
            found << option.captured(1);
        found << option.captured(2);
    }
    found.removeDuplicates();
    return found;
}

QString described(const QString& help, const QString& option)
{
    const QRegularExpression line("^  " + QRegularExpression::escape(option) + "(?: [A-Z]+)? +(.*)$", QRegularExpression::MultilineOption);
    return line.match(help).captured(1);
}

QStringList listed(const QString& description)
{
    // "formats: a, b (default a)" is cut after its last colon and before its bracket, which leaves
    // "a, b" to split.
    QString list = description.section(':', -1).section('(', 0, 0).trimmed();
    return list.split(QRegularExpression(QStringLiteral(",\\s*|\\s+or\\s+")), Qt::SkipEmptyParts);
}

}
