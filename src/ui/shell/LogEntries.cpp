#include "ui/shell/LogEntries.h"

#include <QLocale>
#include <QRegularExpression>

namespace LogEntries {
namespace {

constexpr int secondsPerDay = 24 * 60 * 60;

struct Entry {
    QTime time;
    QStringList lines;
};

QList<Entry> parse(const QString& logText)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[(\\d\\d:\\d\\d:\\d\\d)\\] (.*)$"));
    QList<Entry> entries;
    for (const QString& line : logText.split(QLatin1Char('\n'))) {
        const auto match = stamp.match(line);
        if (match.hasMatch())
            entries.append({QTime::fromString(match.captured(1), QLatin1String(stampFormat)), {match.captured(2)}});
        else if (!entries.isEmpty())
            entries.last().lines.append(line);
    }
    return entries;
}

int secondsBefore(const QTime& earlier, const QTime& now)
{
    const int seconds = earlier.secsTo(now);
    return seconds >= 0 ? seconds : seconds + secondsPerDay;
}

} // namespace

QString stamped(const QTime& time, const QString& message)
{
    return QLatin1Char('[') + QLocale::c().toString(time, QLatin1String(stampFormat)) + QLatin1String("] ") + message;
}

bool marksFailure(const QString& entryText)
{
    static const QRegularExpression failure(
        QStringLiteral("error|fault|fail|fatal|❌"), QRegularExpression::CaseInsensitiveOption);
    return failure.match(entryText).hasMatch();
}

QStringList errorLinesWithin(const QString& logText, const QTime& now, int minutes)
{
    QStringList result;
    for (const Entry& entry : parse(logText)) {
        if (!entry.time.isValid() || secondsBefore(entry.time, now) > minutes * 60)
            continue;
        if (!marksFailure(entry.lines.join(QLatin1Char('\n'))))
            continue;
        for (const QString& line : entry.lines)
            if (!line.isEmpty())
                result.append(line);
    }
    return result;
}

} // namespace LogEntries
