#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class TranscribeJobExportVM;
class TranscriptWatcher;

// What the preview of each format shows, read from the sheet's export view model whenever a view
// asks, and announced as changed when an option or the job's transcript changes. Text and JSON are
// the export text itself; CSV is the file's lines; Markdown, SRT, WebVTT and the PDF's segment
// blocks are items of ExportPreviewBlocks; the PDF in running text is one paragraph per language.
class ExportPreviewVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ plainText NOTIFY changed)
    Q_PROPERTY(QString jsonText READ jsonText NOTIFY changed)
    Q_PROPERTY(QString csvHeader READ csvHeader NOTIFY changed)
    Q_PROPERTY(QStringList csvRows READ csvRows NOTIFY changed)
    Q_PROPERTY(QString markdownTitle READ markdownTitle NOTIFY changed)
    Q_PROPERTY(QVariantList markdownBlocks READ documentBlocks NOTIFY changed)
    Q_PROPERTY(QVariantList srtBlocks READ srtBlocks NOTIFY changed)
    Q_PROPERTY(QVariantList vttBlocks READ vttBlocks NOTIFY changed)
    Q_PROPERTY(QString pdfTitle READ title NOTIFY changed)
    Q_PROPERTY(bool pdfSegmented READ pdfSegmented NOTIFY changed)
    Q_PROPERTY(QStringList pdfParagraphs READ pdfParagraphs NOTIFY changed)
    Q_PROPERTY(QVariantList pdfBlocks READ documentBlocks NOTIFY changed)

public:
    explicit ExportPreviewVM(TranscribeJobExportVM& exporter, QObject* parent = nullptr);

    QString title() const;
    // The Text format in the chosen text mode.
    QString plainText() const;
    QString jsonText() const;
    QString csvHeader() const;
    QStringList csvRows() const;
    QString markdownTitle() const;
    QVariantList documentBlocks() const;
    QVariantList srtBlocks() const;
    QVariantList vttBlocks() const;
    bool pdfSegmented() const;
    // Running text: the segment texts joined by spaces, the translations likewise, or both.
    QStringList pdfParagraphs() const;

signals:
    void changed();

private:
    QString joinedTexts(bool translations) const;

    TranscribeJobExportVM& m_exporter;
    TranscriptWatcher* m_watcher;
};
