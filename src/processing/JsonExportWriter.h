#pragma once

#include "processing/ExportSource.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class ExportBuffer;

// The JSON format: an array of one object per segment, keys in a fixed order.
class JsonExportWriter {
public:
    static QByteArray write(const ExportSource& source);
    // One object: two spaces, "{", the fields of the segment numbered index + 1, one per line indented by
    // four spaces, two spaces, "}".
    static void appendObject(ExportBuffer& out, qsizetype index, const SegmentExportTable::Row& row,
                             const ExportSource& source);
    // The fields added after the first ones, behind them: times as numbers, words and language.
    static void appendLaterFields(ExportBuffer& out, qsizetype index, const SegmentExportTable::Row& row,
                                  const ExportSource& source);
    static void appendWords(ExportBuffer& out, const std::vector<ExportSource::Word>& words);
    static void appendSeconds(ExportBuffer& out, float seconds);
    // The inside of a JSON string literal: the text with its quotes, reverse solidi and controls escaped.
    static void appendEscaped(ExportBuffer& out, QByteArrayView utf8);
};
