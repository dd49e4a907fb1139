#pragma once

#include "processing/ExportSource.h"

// The CSV format: a header naming exactly the columns every row carries, line feeds only. Text columns
// are always quoted; any other field only when it holds a comma, a quote or a line break.
class CsvExportWriter {
public:
    static QString write(const ExportSource& source);

private:
    static QStringList header(const ExportOptions& options);
    static QString row(qsizetype index, const TranscribeSegment& segment, const ExportOptions& options);
    static QString quotedField(const QString& text);
    static QString field(const QString& text);
};
