#include "processing/CsvExportWriter.h"

#include "model/TranscribeSegment.h"
#include "processing/ExportSegmentText.h"
#include "processing/ExportTimeFormat.h"

#include <QStringList>

QString CsvExportWriter::write(const ExportSource& source)
{
    QString csv = header(source.options).join(',') + '\n';
    for (qsizetype i = 0; i < source.segments.size(); ++i)
        csv += row(i, *source.segments[i], source.options) + '\n';
    return csv;
}

// Under "Translated Language" the one text column holds the translation and is named for it.
QStringList CsvExportWriter::header(const ExportOptions& options)
{
    QStringList columns{"ID"};
    if (options.showTimestamps)
        columns << "Start" << "End";
    if (options.showSpeakers)
        columns << "Speaker";
    switch (options.languageExportMode) {
    case LanguageExportMode::original: columns << "Text"; break;
    case LanguageExportMode::translated: columns << "Translated Text"; break;
    case LanguageExportMode::both: columns << "Text" << "Translated Text"; break;
    }
    return columns;
}

QString CsvExportWriter::row(qsizetype index, const TranscribeSegment& segment, const ExportOptions& options)
{
    QStringList fields{QString::number(index + 1)};
    if (options.showTimestamps) {
        fields << field(ExportTimeFormat::format(segment.start(), false, options.showMilliseconds))
               << field(ExportTimeFormat::format(segment.end(), false, options.showMilliseconds));
    }
    if (options.showSpeakers)
        fields << field(ExportSegmentText::speakerName(segment));
    switch (options.languageExportMode) {
    case LanguageExportMode::original:
        fields << quotedField(segment.text());
        break;
    case LanguageExportMode::translated:
        fields << quotedField(ExportSegmentText::translation(segment));
        break;
    case LanguageExportMode::both:
        fields << quotedField(segment.text()) << quotedField(ExportSegmentText::translation(segment));
        break;
    }
    return fields.join(',');
}

QString CsvExportWriter::quotedField(const QString& text)
{
    QString doubled = text;
    doubled.replace('"', QLatin1String("\"\""));
    return '"' + doubled + '"';
}

QString CsvExportWriter::field(const QString& text)
{
    const bool needsQuotes = text.contains(',') || text.contains('"') || text.contains('\n') || text.contains('\r');
    return needsQuotes ? quotedField(text) : text;
}
