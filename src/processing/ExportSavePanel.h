#pragma once

#include <QString>

// What the save dialog of one export offers: its title, the one file type and the proposed name
// (the job's title unchanged, with the format's extension).
struct ExportSavePanel {
    QString title;
    bool canCreateDirectories = true;
    QString mimeType;
    QString nameFilter;
    QString defaultSuffix;
    QString proposedFileName;
};
