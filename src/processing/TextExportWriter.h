#pragma once

#include "processing/ExportSource.h"

#include <QByteArray>
#include <QLatin1StringView>

class ExportBuffer;

// The plain-text format: the title, an empty line, then running text or one block per segment.
class TextExportWriter {
public:
    static QByteArray write(const ExportSource& source, TextExportMode mode);
    // What follows the title and its empty line.
    static QByteArray body(const ExportSource& source, TextExportMode mode);
    // The name line (the name, then speakerEnd), "start - end" line, then the segment's language text.
    static void appendSegmentTextBlock(ExportBuffer& out, const SegmentExportTable::Row& row,
                                       const ExportSource& source, QLatin1StringView speakerEnd);

private:
    static void appendBody(ExportBuffer& out, const ExportSource& source, TextExportMode mode);
    static void appendRunningText(ExportBuffer& out, const ExportSource& source);
};
