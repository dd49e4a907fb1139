/*
 * Splits CSV text at the line feeds outside quotes, tracking only whether the number of quotes so
 * far is odd.
 */
#include "ui/export/CsvPreviewLines.h"

QStringList CsvPreviewLines::split(const QString& csv)
{
    QStringList records;
    QString record;
    bool quoted = false;
    for (const QChar character : csv) {
        if (character == u'"')
            quoted = !quoted; // a doubled quote flips twice and stays inside its field
        if (character == u'\n' && !quoted) {
            records.append(record);
            record.clear();
        } else {
            record.append(character);
        }
    }
    // Text that ends in a line feed adds no empty last record.
    if (!record.isEmpty())
        records.append(record);
    return records;
}
