#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTimeZone>

// One entry of journalctl's JSON output (one object per line) as the lines a person reads.
namespace JournalJson {

// The message's non-empty lines, each after the entry's local time ("2026-01-15 10:00:00 text").
// The message may be a string, an array of bytes (journalctl's form for text that is not printable
// UTF-8) or an array of values of a repeated field. A line that is no JSON object, or an entry without
// a message, gives nothing.
QStringList messageLines(const QByteArray& jsonLine, const QTimeZone& zone);

} // namespace JournalJson
