#pragma once

#include "processing/ExportSource.h"

#include <QList>
#include <QString>

#include <utility>
#include <variant>

class TranscribeSegment;

// The JSON format: an array of one object per segment, keys in a fixed order.
class JsonExportWriter {
public:
    using Value = std::variant<qint64, QString>;
    using Field = std::pair<QString, Value>;

    static QString write(const ExportSource& source);
    // The keys of the segment numbered index + 1, in the order they are written.
    static QList<Field> jsonSegmentFields(qsizetype index, const TranscribeSegment& segment, const ExportOptions& options);
    // One object: indent, "{", the fields one per line indented by four spaces, indent, "}".
    static QString jsonObjectText(const QList<Field>& fields, const QString& indent);
    // A JSON string literal, quotes included.
    static QString quoted(const QString& text);
};
