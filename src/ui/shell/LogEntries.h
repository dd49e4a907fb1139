#pragma once

#include <QString>
#include <QTime>

// The entries of the application's own log: "[HH:mm:ss] message", the message possibly spanning lines.
namespace LogEntries {

// The fixed stamp format, so entries read the same whatever the locale.
inline constexpr const char* stampFormat = "HH:mm:ss";

QString stamped(const QTime& time, const QString& message);

} // namespace LogEntries
