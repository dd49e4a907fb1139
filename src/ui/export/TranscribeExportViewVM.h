#pragma once

#include "model/Result.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

class ExportPreviewVM;
class ExportSettingsVM;
class ReplaceFileQuestion;
class TranscribeJob;
class TranscribeJobExportVM;

// State of one presentation of the single-job export sheet. Every presentation starts from the
// export defaults, never from the job's display options, and keeps nothing after it closes.
// The settings column's choices drive the sheet's own TranscribeJobExportVM, from which the
// preview, the copied text and the saved file are made.
class TranscribeExportViewVM : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("ui/export/ExportPreviewVM.h")
    Q_MOC_INCLUDE("ui/export/ExportSettingsVM.h")
    Q_MOC_INCLUDE("ui/shell/ReplaceFileQuestion.h")
    Q_PROPERTY(ExportSettingsVM* settings READ settings CONSTANT)
    Q_PROPERTY(ExportPreviewVM* preview READ preview CONSTANT)
    Q_PROPERTY(QUrl previewUrl READ previewUrl NOTIFY formatChanged)
    Q_PROPERTY(QVariantMap previewProperties READ previewProperties NOTIFY formatChanged)
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY formatChanged)
    Q_PROPERTY(QString saveTitle READ saveTitle CONSTANT)
    Q_PROPERTY(QStringList saveNameFilters READ saveNameFilters NOTIFY formatChanged)
    Q_PROPERTY(QString saveSuffix READ saveSuffix NOTIFY formatChanged)
    Q_PROPERTY(QUrl saveFolder READ saveFolder CONSTANT)
    Q_PROPERTY(QUrl proposedFile READ proposedFile NOTIFY formatChanged)
    Q_PROPERTY(QString exportError READ exportError NOTIFY exportErrorChanged)
    Q_PROPERTY(ReplaceFileQuestion* replaceQuestion READ replaceQuestion CONSTANT)
    // "Saved to /path/rel.srt" after the last export wrote its file; empty otherwise.
    Q_PROPERTY(QString savedText READ savedText NOTIFY savedTextChanged)

public:
    explicit TranscribeExportViewVM(TranscribeJob* job, QObject* parent = nullptr);

    ExportSettingsVM* settings() const { return m_settings; }
    ExportPreviewVM* preview() const { return m_preview; }
    const TranscribeJobExportVM& exporter() const { return *m_exporter; }

    // The preview view of the selected format; none for Text, whose export text is shown as it is.
    QUrl previewUrl() const;
    // What the preview view is built with: this sheet's preview and, but for CSV, its line spacing.
    QVariantMap previewProperties() const;
    // A PDF or Word document is no text to copy.
    bool canCopy() const;

    QString saveTitle() const;
    QStringList saveNameFilters() const;
    QString saveSuffix() const;
    // Where the save dialog starts: the user's documents folder, else the home folder.
    QUrl saveFolder() const;
    // The job's title with the format's extension in saveFolder. Only "/", which no file name can
    // hold here, becomes "_".
    QUrl proposedFile() const;
    QString exportError() const { return m_exportError; }
    ReplaceFileQuestion* replaceQuestion() const { return m_replaceQuestion; }
    QString savedText() const { return m_savedText; }

    // Puts the export text of the selected format on the clipboard, replacing what was there.
    Q_INVOKABLE void copyToPasteboard() const;
    // Writes the selected format (the PDF document for PDF) to the chosen file; a file already there is
    // replaced only once the user answers replaceQuestion with Replace. A failure is published in
    // exportError. The dialog's folder tells what a typed name means.
    Q_INVOKABLE void exportToFile(const QUrl& file, const QUrl& dialogFolder);

signals:
    void formatChanged();
    void exportErrorChanged();
    void savedTextChanged();

private:
    void applySettings();
    void write(const QString& path);
    void setExportError(const QString& error);
    void setSavedText(const QString& text);

    TranscribeJobExportVM* m_exporter;
    ExportSettingsVM* m_settings;
    ExportPreviewVM* m_preview;
    ReplaceFileQuestion* m_replaceQuestion;
    QString m_exportError;
    QString m_savedText;
};
