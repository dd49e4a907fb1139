#pragma once

#include "processing/ExportSource.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

class QPainter;
class QPagedPaintDevice;
class QTextDocument;

// The PDF format: pages of 595.2 by 841.8 points with 50-point margins, the title centred in bold
// 18 points on the first page, the body in 12 points below it, broken between lines across pages.
class PdfExportWriter {
public:
    // Nothing when no PDF could be drawn.
    static std::optional<QByteArray> write(const ExportSource& source);
    // The body the document draws: running text, or per segment "Name:" and time lines, the text
    // and an empty line.
    static QString body(const ExportSource& source);
    static std::optional<QByteArray> render(const QString& title, const QString& body);

private:
    static void stampCreationDate(QByteArray& pdf, const QDateTime& created);
    static QString segmentBlocks(const ExportSource& source);
    static void drawBody(QPainter& painter, QPagedPaintDevice& device, QTextDocument& body, double firstTop);
};
