#pragma once

#include "model/ExportFormat.h"

#include <QString>

// File names, extensions and content types of the export formats.
class ExportFileNames {
public:
    // "txt", "pdf", "json", "csv", "md", "srt", "vtt".
    static QString extension(ExportFormat format);
    static QString mimeType(ExportFormat format);
    // A save dialog's filter, for example "SubRip subtitles (*.srt)".
    static QString nameFilter(ExportFormat format);
    // The title with each of \ / : * ? " < > | made an underscore, then "." and the extension.
    static QString fileName(const QString& title, ExportFormat format);
};
