/*
 * Formats a log entry with the C locale, so 9:05:07 gives "[09:05:07] message".
 */
#include "ui/shell/LogEntries.h"

#include <QLocale>

namespace LogEntries {

QString stamped(const QTime& time, const QString& message)
{
    return QLatin1Char('[') + QLocale::c().toString(time, QLatin1String(stampFormat)) + QLatin1String("] ") + message;
}

} // namespace LogEntries
