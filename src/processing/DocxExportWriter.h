#pragma once

#include "model/Result.h"
#include "processing/ExportSource.h"

#include <QByteArray>
#include <QString>

// The Word format (Office Open XML): the PDF's page, title and body, as paragraphs of a zip package.
// The title is centred in bold 18 points, every body line is a 12-point paragraph with the PDF's spacing,
// on A4 pages with 50-point margins. Characters XML cannot carry (control characters, lone surrogates)
// are left out, so Word and LibreOffice open every export. The package is dated by the job's creation.
class DocxExportWriter {
public:
    static Result<QByteArray> write(const ExportSource& source);
    // The main part, word/document.xml.
    static QByteArray documentXml(const QString& title, const QString& body);

private:
    static QByteArray coreXml(const QString& title, const QDateTime& created);
    static void appendParagraph(QByteArray& xml, QStringView line, bool title);
    static void appendRunText(QByteArray& xml, QStringView text);
    // The text with &, < and > escaped and what XML 1.0 forbids left out.
    static void appendXmlText(QByteArray& xml, QStringView text);
};
