#pragma once

#include <QString>

// A write that failed for want of space is reported as a full disk, whatever the tool's own wording
// ("No space left on device", "Disk quota exceeded") and wherever in its output it appears.
class DiskFull {
public:
    static bool isReportedIn(const QString& text);
    // What the user is told: the disk is full, and which folder could not be written.
    static QString message(const QString& path);
};
