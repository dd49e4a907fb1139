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
    // The title ("Untitled" when empty) with each of \ / : * ? " < > | made an underscore, " (copy)" from
    // the second copy on, then "." and the extension; the title is shortened to keep the name in 255 bytes.
    static QString fileName(const QString& title, ExportFormat format, int copy = 1);
};
