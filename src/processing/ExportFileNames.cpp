/*
 * Looks up a format's extension, content type and dialog filter in one table, and builds file
 * names from titles. All names come from fileName: isNameOf recognises a name by building it
 * again, and firstUsablePath asks for copy 1, 2, 3 and so on until one is accepted.
 */
#include "processing/ExportFileNames.h"

#include <QDir>
#include <QRegularExpression>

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
    {ExportFormat::docx, "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     "Word document"},
};

const FormatFile& formatFile(ExportFormat format)
{
    for (const FormatFile& entry : formatFiles)
        if (entry.format == format)
            return entry;
    // A format without a row in the table is handled as plain text, the first row.
    return formatFiles[0];
}

// File systems refuse longer names.
constexpr qsizetype maxNameBytes = 255;

// The longest start of the text whose UTF-8 fits the budget, never cutting a character.
QString withinBytes(const QString& text, qsizetype budget)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= budget)
        return text;
    qsizetype cut = budget;
    // Moves the cut back to where a character begins. "aé" takes 3 bytes; with a budget of 2 the
    // cut points at the second byte of "é", moves to 1 and leaves "a".
    while (cut > 0 && (static_cast<uchar>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    utf8.truncate(cut);
    return QString::fromUtf8(utf8);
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

QString ExportFileNames::fileName(const QString& title, ExportFormat format, int copy)
{
    QString name = title.isEmpty() ? QStringLiteral("Untitled") : title;
    for (const QChar reserved : QStringLiteral("\\/:*?\"<>|"))
        name.replace(reserved, '_');
    const QString ending = (copy > 1 ? QString(" (%1)").arg(copy) : QString()) + '.' + extension(format);
    // Only the title is shortened, so the copy number and extension survive: " (2).srt" takes 8
    // bytes and leaves 247 for the title.
    return withinBytes(name, maxNameBytes - ending.toUtf8().size()) + ending;
}

bool ExportFileNames::isNameOf(const QString& name, const QString& title, ExportFormat format)
{
    if (name == fileName(title, format))
        return true;
    // Nine digits at most keep the number within the range of int.
    static const QRegularExpression copyEnding(QStringLiteral(" \\(([0-9]{1,9})\\)\\.[^.]+$"));
    const QRegularExpressionMatch copy = copyEnding.match(name);
    const int number = copy.hasMatch() ? copy.captured(1).toInt() : 0;
    // Comparing with a rebuilt name applies the same replacements and shortening as fileName. It
    // also turns down endings fileName does not produce for a copy, such as " (1)" or " (02)".
    return number > 1 && name == fileName(title, format, number);
}

QString ExportFileNames::firstUsablePath(const QString& folder, const QString& title, ExportFormat format,
                                         const std::function<bool(const QString& path)>& usable)
{
    const QDir dir(folder);
    // The loop has no upper limit, so usable must accept some path in the end.
    for (int copy = 1;; ++copy) {
        const QString path = dir.filePath(fileName(title, format, copy));
        if (usable(path))
            return path;
    }
}
