#pragma once

#include "processing/ExportSource.h"

class TranscribeSegment;

// The plain-text format: the title, an empty line, then running text or one block per segment.
class TextExportWriter {
public:
    static QString write(const ExportSource& source, TextExportMode mode);
    // What follows the title and its empty line.
    static QString body(const ExportSource& source, TextExportMode mode);
    // "Name: " line, "start - end" line, then the segment's language text.
    static QString segmentTextBlock(const TranscribeSegment& segment, const ExportOptions& options);

private:
    static QString runningText(const ExportSource& source);
};
