#include "processing/ExportFileNames.h"

namespace {

struct FormatFile {
    ExportFormat format;
    const char* extension;
    const char* mimeType;
    const char* description;
};

constexpr FormatFile formatFiles[] = {
    {ExportFormat::plainText, "txt", "text/plain", "Plain text"},
    {ExportFormat::pdf, "pdf", "application/pdf", "PDF document"},
    {ExportFormat::json, "json", "application/json", "JSON"},
    {ExportFormat::csv, "csv", "text/csv", "Comma-separated text"},
    {ExportFormat::markdown, "md", "text/markdown", "Markdown"},
    {ExportFormat::srt, "srt", "application/x-subrip", "SubRip subtitles"},
    {ExportFormat::vtt, "vtt", "text/vtt", "WebVTT subtitles"},
};

const FormatFile& formatFile(ExportFormat format)
{
    for (const FormatFile& entry : formatFiles)
        if (entry.format == format)
            return entry;
    return formatFiles[0];
}

} // namespace

QString ExportFileNames::extension(ExportFormat format)
{
    return QString::fromLatin1(formatFile(format).extension);
}

QString ExportFileNames::mimeType(ExportFormat format)
{
    return QString::fromLatin1(formatFile(format).mimeType);
}

QString ExportFileNames::nameFilter(ExportFormat format)
{
    return QString::fromLatin1(formatFile(format).description) + " (*." + extension(format) + ')';
}

QString ExportFileNames::fileName(const QString& title, ExportFormat format)
{
    QString name = title;
    for (const QChar reserved : QStringLiteral("\\/:*?\"<>|"))
        name.replace(reserved, '_');
    return name + '.' + extension(format);
}
