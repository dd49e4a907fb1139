/*
 * Renders a title and a body of text into a PDF held in memory, then replaces the creation date in
 * the finished bytes. The body comes from TextExportWriter, either as one full text or as a block
 * per segment. Qt lays the text out as one endless column, and drawBody cuts that column into
 * pages by mapping document heights to page positions. All measures are points, which holds
 * because the writer's resolution is set to 72.
 */
#include "processing/PdfExportWriter.h"

#include "processing/ExportBuffer.h"
#include "processing/TextExportWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace {

constexpr double pageWidth = 595.2;
constexpr double pageHeight = 841.8;
constexpr double margin = 50;
// 595.2 less 50 on each side leaves 495.2 points for a line.
constexpr double textWidth = pageWidth - 2 * margin;
constexpr double titleGap = 20;
constexpr double paragraphSpacing = 6;
// Speaker and time lines of a block.
constexpr qsizetype blockLineBytes = 64;

// A document laid out for the PDF device, so its measures are points.
void prepare(QTextDocument& document, QPaintDevice& device, const QFont& font, const QString& text)
{
    document.documentLayout()->setPaintDevice(&device);
    // The document adds no margin of its own, since the drawing code already offsets everything by
    // margin.
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setTextWidth(textWidth);
    document.setPlainText(text);
}

QFont pointFont(int size, bool bold)
{
    QFont font;
    font.setPointSize(size);
    font.setBold(bold);
    return font;
}

} // namespace

std::optional<QByteArray> PdfExportWriter::write(const ExportSource& source)
{
    std::optional<QByteArray> pdf = render(source.title, body(source));
    // Without a valid date the one set by the PDF writer stays.
    if (pdf && source.created.isValid())
        stampCreationDate(*pdf, source.created);
    return pdf;
}

// The PDF writer dates a document by the clock. The date is written over in place with one of the same
// length (UTC, as "Z" or "+00'00'"), so the cross-reference table's byte offsets stay true.
void PdfExportWriter::stampCreationDate(QByteArray& pdf, const QDateTime& created)
{
    static const QByteArray key = "/CreationDate (D:";
    const qsizetype start = pdf.indexOf(key);
    const qsizetype end = start < 0 ? -1 : pdf.indexOf(')', start);
    if (end < 0)
        return;
    const qsizetype from = start + key.size();
    QByteArray stamp = created.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    // The stamp has 14 digits. A span of 15 characters gets "Z"; otherwise the seven characters of
    // "+00'00'" make 21. If the length still differs from the span, the bytes are left alone.
    stamp += end - from == stamp.size() + 1 ? QByteArray("Z") : QByteArray("+00'00'");
    if (stamp.size() == end - from)
        pdf.replace(from, stamp.size(), stamp);
}

QString PdfExportWriter::body(const ExportSource& source)
{
    if (source.options.textExportMode == TextExportMode::full)
        return QString::fromUtf8(TextExportWriter::body(source, TextExportMode::full));
    return segmentBlocks(source);
}

QString PdfExportWriter::segmentBlocks(const ExportSource& source)
{
    ExportBuffer out(source.expectedBytes(blockLineBytes));
    for (const SegmentExportTable::Row& row : source.rows().rows()) {
        TextExportWriter::appendSegmentTextBlock(out, row, source, QLatin1StringView(":\n"));
        out.append(QLatin1StringView("\n\n"));
    }
    return QString::fromUtf8(out.take());
}

std::optional<QByteArray> PdfExportWriter::render(const QString& title, const QString& body)
{
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one device unit is one point. Resolution, page size and margins are set
    // before the painter begins, so the first page already has them.
    writer.setResolution(72);
    // ExactMatch keeps the fractional size instead of snapping to a standard page that is merely
    // close.
    writer.setPageSize(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point, QString(), QPageSize::ExactMatch));
    // Zero margins put the painter's origin at the paper's corner, so margin is applied once, by
    // the drawing code.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    QPainter painter;
    if (!painter.begin(&writer))
        return std::nullopt;

    QTextDocument titleDocument;
    prepare(titleDocument, writer, pointFont(18, true), title);
    QTextOption centred(Qt::AlignHCenter);
    centred.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    titleDocument.setDefaultTextOption(centred);
    // The translation must not outlast the title, because drawBody works in coordinates from the
    // page corner.
    painter.save();
    painter.translate(margin, margin);
    titleDocument.drawContents(&painter);
    painter.restore();

    // An empty body leaves a page with just the title.
    if (!body.isEmpty()) {
        QTextDocument bodyDocument;
        prepare(bodyDocument, writer, pointFont(12, false), body);
        QTextBlockFormat spaced;
        spaced.setBottomMargin(paragraphSpacing);
        QTextOption wrapping;
        wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        bodyDocument.setDefaultTextOption(wrapping);
        QTextCursor all(&bodyDocument);
        // The spacing is merged into existing blocks, so the text has to be in the document
        // already.
        all.select(QTextCursor::Document);
        all.mergeBlockFormat(spaced);
        // The body starts below the title however many lines that wraps to: a title 24 points high
        // gives 50 + 24 + 20 = 94.
        drawBody(painter, writer, bodyDocument, margin + titleDocument.size().height() + titleGap);
    }
    // Ending the painter writes the closing parts of the PDF into the buffer, so data is complete
    // only after this.
    painter.end();
    return data;
}

// Draws line by line: a line that would cross the bottom margin starts the next page, 50 points from the
// top; a line taller than a whole page is drawn at the top of a page of its own.
void PdfExportWriter::drawBody(QPainter& painter, QPagedPaintDevice& device, QTextDocument& body, double firstTop)
{
    const double bottom = pageHeight - margin;
    // pageTop is where the current page's text begins, and documentOffset is the document height
    // shown there. A line's place on the page is its document height less documentOffset plus
    // pageTop.
    double pageTop = firstTop;
    double documentOffset = 0;
    for (QTextBlock block = body.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QPointF origin = layout->position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const double top = origin.y() + line.y();
            const bool firstOnLaterPage = pageTop == margin && top == documentOffset;
            // With pageTop 94 and offset 0, a line at 690 that is 15 high would end at 799, past
            // the bottom of 791.8. It opens a new page, the offset becomes 690, and the line lands
            // at 50.
            if (!firstOnLaterPage && pageTop + top + line.height() - documentOffset > bottom) {
                device.newPage();
                pageTop = margin;
                documentOffset = top;
            }
            // QTextLine adds its own position within the layout when drawing, so only the block's
            // origin is passed; adding line.y() here would count it twice.
            line.draw(&painter, QPointF(margin + origin.x(), pageTop + origin.y() - documentOffset));
        }
    }
}
