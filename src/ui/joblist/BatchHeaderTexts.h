#pragma once

#include "ui/joblist/JobGroup.h"

#include <QString>
#include <QVariantList>

// What a batch header says: what the batch was made from, where it exports to and in which formats,
// and how many of its listed members are in each status.
class BatchHeaderTexts {
public:
    BatchHeaderTexts() = delete;

    static bool isFolder(const JobGroup& group);
    // The folder (home written "~") or "Unknown" for a folder batch; the virtual job's title otherwise.
    static QString title(const JobGroup& group);
    static bool showsAutoExport(const JobGroup& group);
    // "Export to source folder", the export folder, or empty.
    static QString exportDestination(const JobGroup& group);
    // The formats in upper case inside parentheses; empty when no format text is stored.
    static QString exportFormats(const JobGroup& group);
    static bool showsAutoDetect(const JobGroup& group);
    // One {status, color, count} entry per status some listed member has, in status order.
    static QVariantList statusCounts(const JobGroup& group);
    // The batch folder to open, empty when there is none.
    static QString folderPath(const JobGroup& group);
};
