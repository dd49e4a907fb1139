/*
 * Builds a Word document as a zip package of four XML parts: content types, relationships, core
 * properties and the document itself. The body text comes from the PDF writer, so both formats
 * carry the same wording; here it is split into lines, each becoming a paragraph. Title and body
 * pass through the same paragraph, run and escaping steps, and the package is turned into bytes at
 * the end.
 */
#include "processing/DocxExportWriter.h"

#include "processing/PdfExportWriter.h"
#include "processing/ZipPackage.h"

#include <QRegularExpression>

namespace {

constexpr QLatin1StringView xmlDeclaration("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");

// Part names here start with a slash and must match the names given to the package in write(), as
// must the relationship targets below.
constexpr QLatin1StringView contentTypes(
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "</Types>");

constexpr QLatin1StringView packageRelationships(
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "</Relationships>");

// The PDF's measures in twentieths of a point and half points: A4, 50-point margins, 6 points after a
// paragraph, 20 after the title, 18-point title and 12-point body.
constexpr QLatin1StringView section(
    "<w:sectPr><w:pgSz w:w=\"11904\" w:h=\"16836\"/>"
    "<w:pgMar w:top=\"1000\" w:right=\"1000\" w:bottom=\"1000\" w:left=\"1000\" w:header=\"0\" w:footer=\"0\" "
    "w:gutter=\"0\"/></w:sectPr>");
constexpr QLatin1StringView titleProperties(
    "<w:pPr><w:spacing w:before=\"0\" w:after=\"400\"/><w:jc w:val=\"center\"/></w:pPr>");
// Sizes count half points, so 36 is 18 points; spacing counts twentieths, so the 400 after the
// title is 20 points.
constexpr QLatin1StringView titleRun("<w:rPr><w:b/><w:sz w:val=\"36\"/></w:rPr>");
constexpr QLatin1StringView bodyProperties("<w:pPr><w:spacing w:before=\"0\" w:after=\"120\"/></w:pPr>");
constexpr QLatin1StringView bodyRun("<w:rPr><w:sz w:val=\"24\"/></w:rPr>");

QStringList linesOf(const QString& text)
{
    // The pair comes first in the pattern, so "a\r\nb" gives two lines and not three with an empty
    // one between.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    return text.split(lineEnd);
}

bool isXmlCharacter(char32_t c)
{
    // The characters XML 1.0 allows. Other control characters, surrogates, U+FFFE and U+FFFF have
    // no valid form in XML 1.0, not even escaped, and would make the part unreadable.
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

Result<QByteArray> DocxExportWriter::write(const ExportSource& source)
{
    ZipPackage package(source.created);
    package.add(QStringLiteral("[Content_Types].xml"), xmlDeclaration.toString().toUtf8() + contentTypes.latin1());
    package.add(QStringLiteral("_rels/.rels"), xmlDeclaration.toString().toUtf8() + packageRelationships.latin1());
    package.add(QStringLiteral("docProps/core.xml"), coreXml(source.title, source.created));
    package.add(QStringLiteral("word/document.xml"), documentXml(source.title, PdfExportWriter::body(source)));
    Result<QByteArray> made = package.archive();
    // The error is rebuilt so that its message names the DOCX export, with the package's own
    // description kept at the end.
    if (!made)
        return AppError{"Export", -1, "Failed to generate DOCX: " + made.error().description};
    return made;
}

QByteArray DocxExportWriter::coreXml(const QString& title, const QDateTime& created)
{
    QByteArray xml(xmlDeclaration.latin1());
    xml += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>";
    // The property is a single line: each run of breaks and tabs becomes one space, so "Part\r\n1"
    // is stored as "Part 1".
    appendXmlText(xml, QString(title).replace(QRegularExpression(QStringLiteral("[\r\n\t]+")), QStringLiteral(" ")));
    xml += "</dc:title>";
    // An invalid time would print as empty text, which is not a W3CDTF date, so the element is
    // left out.
    if (created.isValid()) {
        xml += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">";
        // Converted to UTC first, so that the ISO text ends in Z and names its zone.
        xml += created.toUTC().toString(Qt::ISODate).toLatin1();
        xml += "</dcterms:created>";
    }
    xml += "</cp:coreProperties>";
    return xml;
}

QByteArray DocxExportWriter::documentXml(const QString& title, const QString& body)
{
    QByteArray xml(xmlDeclaration.latin1());
    // A guess that saves regrowing the buffer; longer output still fits, as the array grows when
    // needed.
    xml.reserve(body.size() * 2 + 1024);
    xml += "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    appendParagraph(xml, title, true);
    // Splitting an empty text gives one empty line, which would add a blank paragraph after the
    // title.
    if (!body.isEmpty()) {
        for (const QString& line : linesOf(body))
            appendParagraph(xml, line, false);
    }
    // The section properties must be the last element of the body.
    xml += section.latin1();
    xml += "</w:body></w:document>";
    return xml;
}

// A title of several lines stays one paragraph, its lines broken as the PDF breaks them.
void DocxExportWriter::appendParagraph(QByteArray& xml, QStringView line, bool title)
{
    xml += "<w:p>";
    xml += (title ? titleProperties : bodyProperties).latin1();
    xml += "<w:r>";
    xml += (title ? titleRun : bodyRun).latin1();
    // Body lines arrive already split and give one piece here; a title can give several.
    const QStringList lines = linesOf(line.toString());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            xml += "<w:br/>";
        appendRunText(xml, lines[i]);
    }
    xml += "</w:r></w:p>";
}

// A tab inside <w:t> is read as a space; Word keeps it as its own element.
void DocxExportWriter::appendRunText(QByteArray& xml, QStringView text)
{
    qsizetype from = 0;
    // For "a\tb" the first pass writes "a" and a tab element and sets from to 2; the second finds
    // no tab, writes "b" and stops. After a trailing tab, from equals the size, the piece is empty
    // and nothing more is written.
    for (qsizetype tab = text.indexOf(u'\t'); from <= text.size(); tab = text.indexOf(u'\t', from)) {
        const QStringView piece = text.sliced(from, (tab < 0 ? text.size() : tab) - from);
        if (!piece.isEmpty()) {
            // Without the preserve mark, spaces at the start or end of the piece could be dropped.
            xml += "<w:t xml:space=\"preserve\">";
            appendXmlText(xml, piece);
            xml += "</w:t>";
        }
        if (tab < 0)
            break;
        xml += "<w:tab/>";
        from = tab + 1;
    }
}

// Appends text as UTF-8 element content, dropping what XML cannot hold. Quotes are not escaped, so
// the result must not be put into an attribute value.
void DocxExportWriter::appendXmlText(QByteArray& xml, QStringView text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A character above U+FFFF, such as an emoji, is two code units and is copied as a pair.
        // The test below would drop each half, which is what happens to a lone surrogate.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            kept.append(c);
            kept.append(text[++i]);
            continue;
        }
        if (c.isSurrogate() || !isXmlCharacter(c.unicode()))
            continue;
        switch (c.unicode()) {
        case '&': kept.append(QLatin1StringView("&amp;")); break;
        case '<': kept.append(QLatin1StringView("&lt;")); break;
        case '>': kept.append(QLatin1StringView("&gt;")); break;
        default: kept.append(c);
        }
    }
    xml += kept.toUtf8();
}
