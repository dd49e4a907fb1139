/*
 * Derives the preview content from the exporter on every read and stores none of it. Option
 * changes and transcript changes both end in the one changed() signal, on which views read their
 * properties again. Text, JSON and CSV come from the exporter's own export functions, the block
 * lists from ExportPreviewBlocks, and the PDF's running text is joined here.
 */
#include "ui/export/ExportPreviewVM.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "processing/TranscribeJobExportVM.h"
#include "ui/export/CsvPreviewLines.h"
#include "ui/export/ExportPreviewBlocks.h"
#include "ui/export/TranscriptWatcher.h"

// The exporter is kept by reference and must outlive this object.
ExportPreviewVM::ExportPreviewVM(TranscribeJobExportVM& exporter, QObject* parent)
    : QObject(parent), m_exporter(exporter), m_watcher(new TranscriptWatcher(exporter.job(), this))
{
    connect(&m_exporter, &TranscribeJobExportVM::optionsChanged, this, &ExportPreviewVM::changed);
    connect(m_watcher, &TranscriptWatcher::transcriptChanged, this, &ExportPreviewVM::changed);
}

QString ExportPreviewVM::title() const
{
    // Without a job the title is empty, and markdownTitle() is then just the heading mark.
    return m_exporter.job() ? m_exporter.job()->title() : QString();
}

QString ExportPreviewVM::plainText() const
{
    return m_exporter.exportPlainText(m_exporter.textExportMode());
}

QString ExportPreviewVM::jsonText() const
{
    return m_exporter.exportJSON();
}

QString ExportPreviewVM::csvHeader() const
{
    // value(0) gives an empty string when there are no records. Header and rows each run the CSV
    // export anew.
    return CsvPreviewLines::split(m_exporter.exportCSV()).value(0);
}

QStringList ExportPreviewVM::csvRows() const
{
    return CsvPreviewLines::split(m_exporter.exportCSV()).mid(1);
}

QString ExportPreviewVM::markdownTitle() const
{
    return "### " + title();
}

QVariantList ExportPreviewVM::documentBlocks() const
{
    return ExportPreviewBlocks::document(m_exporter);
}

QVariantList ExportPreviewVM::srtBlocks() const
{
    return ExportPreviewBlocks::srt(m_exporter);
}

QVariantList ExportPreviewVM::vttBlocks() const
{
    return ExportPreviewBlocks::vtt(m_exporter);
}

bool ExportPreviewVM::pdfSegmented() const
{
    return m_exporter.textExportMode() == TextExportMode::segmented;
}

QString ExportPreviewVM::joinedTexts(bool translations) const
{
    QStringList texts;
    // A segment without a translation adds an empty string, so its place in the joined text
    // remains as an extra space.
    for (const TranscribeSegment* segment : m_exporter.exportSegments())
        texts.append(translations ? m_exporter.translation(*segment).value_or(QString()) : segment->text());
    return texts.join(u' ');
}

QStringList ExportPreviewVM::pdfParagraphs() const
{
    switch (m_exporter.languageExportMode()) {
    case LanguageExportMode::original:
        return {joinedTexts(false)};
    case LanguageExportMode::translated:
        return {joinedTexts(true)};
    case LanguageExportMode::both:
        break;
    }
    // The original comes first, the translation second.
    return {joinedTexts(false), joinedTexts(true)};
}
