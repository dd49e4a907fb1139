#pragma once

#include <QString>

// The live text of each recording made in this run, by the recording's file, held in memory only: a job's
// page shows it until its own transcript arrives, and it is never stored.
namespace RecordedLiveTexts {

void keep(const QString& path, const QString& text);
// Empty when the recording had no live text.
QString textFor(const QString& path);

}
