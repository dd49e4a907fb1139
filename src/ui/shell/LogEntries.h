#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

// Reading back the entries of the application's own log ("[HH:mm:ss] message", the message
// possibly spanning lines). On this system the application's log stands in for the system log,
// so "errors and faults" are the entries whose text marks a failure.
namespace LogEntries {

// The fixed stamp format, so entries can be read back whatever the locale.
inline constexpr const char* stampFormat = "HH:mm:ss";

QString stamped(const QTime& time, const QString& message);

// Non-empty lines of the error and fault entries stamped at most `minutes` before `now`.
// Stamps carry no date: a stamp later than `now` belongs to the previous day.
QStringList errorLinesWithin(const QString& logText, const QTime& now, int minutes);

bool marksFailure(const QString& entryText);

} // namespace LogEntries
