#pragma once

#include <QString>
#include <QStringList>

// The records of a CSV text, each as written in it. A line feed inside a quoted field belongs to
// its record, so a segment text with a line break stays one row.
class CsvPreviewLines {
public:
    static QStringList split(const QString& csv);
};
