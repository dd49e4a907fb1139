#pragma once

#include "processing/ExportSource.h"

#include <QByteArray>
#include <QByteArrayView>

class ExportBuffer;

// The CSV format: a header naming exactly the columns every row carries, line feeds only. Text columns
// are always quoted; any other field only when it holds a comma, a quote or a line break.
class CsvExportWriter {
public:
    static QByteArray write(const ExportSource& source);

private:
    static void appendHeader(ExportBuffer& out, const ExportOptions& options);
    static void appendRow(ExportBuffer& out, qsizetype index, const SegmentExportTable::Row& row,
                          const ExportSource& source);
    static void appendQuotedField(ExportBuffer& out, QByteArrayView utf8);
    static void appendField(ExportBuffer& out, QByteArrayView utf8);
    static void appendTimeField(ExportBuffer& out, float seconds, bool withMilliseconds);
};
