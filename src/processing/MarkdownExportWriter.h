#pragma once

#include "processing/ExportSource.h"

#include <QByteArray>

// The Markdown format: a third-level heading with the title, then per segment the speaker in bold,
// the times in a grey span and the text.
class MarkdownExportWriter {
public:
    static QByteArray write(const ExportSource& source);
};
