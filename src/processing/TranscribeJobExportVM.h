#pragma once

#include "model/ExportFormat.h"
#include "model/LanguageExportMode.h"
#include "model/Result.h"
#include "model/TextExportMode.h"
#include "processing/ExportSavePanel.h"
#include "processing/ExportSource.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class TranscribeJob;
class TranscribeSegment;

// The options of one export of one job and the text (or PDF) each format makes of its transcript.
// The writers read the job's records when called and change nothing.
class TranscribeJobExportVM : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("model/TranscribeJob.h")
    Q_PROPERTY(TranscribeJob* job READ job CONSTANT)
    Q_PROPERTY(bool showTimestamps READ showTimestamps WRITE setShowTimestamps NOTIFY optionsChanged)
    Q_PROPERTY(bool showMilliseconds READ showMilliseconds WRITE setShowMilliseconds NOTIFY optionsChanged)
    Q_PROPERTY(bool showSpeakers READ showSpeakers WRITE setShowSpeakers NOTIFY optionsChanged)
    Q_PROPERTY(bool showFavOnly READ showFavOnly WRITE setShowFavOnly NOTIFY optionsChanged)
    Q_PROPERTY(ExportFormat selectedFormat READ selectedFormat WRITE setSelectedFormat NOTIFY optionsChanged)
    Q_PROPERTY(TextExportMode textExportMode READ textExportMode WRITE setTextExportMode NOTIFY optionsChanged)
    Q_PROPERTY(LanguageExportMode languageExportMode READ languageExportMode WRITE setLanguageExportMode
                   NOTIFY optionsChanged)

public:
    explicit TranscribeJobExportVM(TranscribeJob* job, QObject* parent = nullptr);

    TranscribeJob* job() const { return m_job; }
    bool showTimestamps() const { return m_options.showTimestamps; }
    void setShowTimestamps(bool value);
    bool showMilliseconds() const { return m_options.showMilliseconds; }
    void setShowMilliseconds(bool value);
    bool showSpeakers() const { return m_options.showSpeakers; }
    void setShowSpeakers(bool value);
    bool showFavOnly() const { return m_showFavOnly; }
    void setShowFavOnly(bool value);
    ExportFormat selectedFormat() const { return m_selectedFormat; }
    void setSelectedFormat(ExportFormat value);
    TextExportMode textExportMode() const { return m_options.textExportMode; }
    void setTextExportMode(TextExportMode value);
    LanguageExportMode languageExportMode() const { return m_options.languageExportMode; }
    void setLanguageExportMode(LanguageExportMode value);
    SubtitleSpeakerStyle srtSpeakerStyle() const { return m_options.srtSpeakerStyle; }
    void setSrtSpeakerStyle(SubtitleSpeakerStyle value);
    SubtitleSpeakerStyle vttSpeakerStyle() const { return m_options.vttSpeakerStyle; }
    void setVttSpeakerStyle(SubtitleSpeakerStyle value);

    // The job's segments by position; only the favourites with showFavOnly.
    QList<TranscribeSegment*> exportSegments() const;
    // A time as the writers other than SRT and VTT write it, following showMilliseconds.
    QString formatTime(bool forceHours, float seconds) const;

    // The text of selectedFormat ("Text" and "PDF" in the current text mode).
    QString exportContent() const;
    QString exportPlainText(TextExportMode mode) const;
    QString exportPDFText(TextExportMode mode) const;
    QString exportJSON() const;
    QString exportCSV() const;
    QString exportMarkdown() const;
    QString exportSRT() const;
    QString exportVTT() const;
    // Nothing when no PDF could be drawn.
    std::optional<QByteArray> generatePDFData() const;

    // What the save dialog offers for selectedFormat.
    ExportSavePanel savePanel() const;
    // Writes selectedFormat to the file the user chose, replacing it; a failure is printed and returned.
    Status exportToFile(const QUrl& file) const;
    // The bytes of selectedFormat: the PDF document, or the text as UTF-8. An export of the translation fails
    // while the translation held was made for another language than the job's target.
    Result<QByteArray> exportData() const;
    // Why the chosen languages cannot be exported; empty when they can.
    QString missingTranslation() const;
    // A segment's translation as an export may use it: none while the job's was made for another language.
    std::optional<QString> translation(const TranscribeSegment& segment) const;

signals:
    void optionsChanged();

private:
    ExportSource source(TextExportMode mode) const;
    // The source with each segment's words and the job's language, which only the JSON format writes.
    ExportSource jsonSource() const;
    QByteArray contentBytes() const;
    template <typename T>
    void assignOption(T& field, T value);

    QPointer<TranscribeJob> m_job;
    ExportOptions m_options;
    bool m_showFavOnly = false;
    ExportFormat m_selectedFormat = ExportFormat::plainText;
};
