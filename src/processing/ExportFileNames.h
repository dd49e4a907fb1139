#pragma once

#include "model/ExportFormat.h"

#include <QString>

#include <functional>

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
    // Whether name is one of the title's names for the format: plain, " (2)", " (3)"...
    static bool isNameOf(const QString& name, const QString& title, ExportFormat format);
    // The path in folder of the first of the title's names (plain, " (2)", " (3)"...) that usable accepts.
    static QString firstUsablePath(const QString& folder, const QString& title, ExportFormat format,
                                   const std::function<bool(const QString& path)>& usable);
};
