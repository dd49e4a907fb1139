/*
 * Ties together the settings, exporter and preview of the export sheet for one job. A settings
 * change runs applySettings(), which copies the choices into the exporter; the preview, the save
 * dialog's values and the export itself then read them from there. exportToFile() clears the old
 * messages and hands the resolved path to ReplaceFileQuestion together with write() as the
 * callback, and write() reports the saved path or the error.
 */
#include "ui/export/TranscribeExportViewVM.h"

#include "model/TranscribeJob.h"
#include "processing/TranscribeJobExportVM.h"
#include "ui/export/ExportPreviewVM.h"
#include "ui/export/ExportSettingsVM.h"
#include "ui/export/TypedSavePath.h"
#include "ui/shell/ReplaceFileQuestion.h"
#include "ui/shell/QmlSetup.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

namespace {

// How a format is previewed. A null view gives an empty previewUrl(), and a lineSpacing of 0 means
// the property is not passed to the view at all.
struct PreviewChoice {
    ExportFormat format;
    const char* view;
    int lineSpacing;
};

constexpr PreviewChoice previewChoices[] = {
    {ExportFormat::plainText, nullptr, 0},
    {ExportFormat::pdf, "TranscribePDFView", 8},
    {ExportFormat::json, "TranscribeJSONView", 8},
    {ExportFormat::csv, "TranscribeCSVView", 0}, // fixed spacing of its own
    {ExportFormat::markdown, "TranscribeMarkdownView", 8},
    {ExportFormat::srt, "TranscribeSRTView", 4},
    {ExportFormat::vtt, "TranscribeVTTView", 4},
    // The document holds what the PDF holds.
    {ExportFormat::docx, "TranscribePDFView", 8},
};

const PreviewChoice& previewChoice(ExportFormat format)
{
    for (const PreviewChoice& choice : previewChoices)
        if (choice.format == format)
            return choice;
    // A format without an entry is treated as plain text, so the first entry of the table must
    // stay the plain text one.
    return previewChoices[0];
}

} // namespace

// The preview is built from *m_exporter, so the class must declare m_exporter before m_preview:
// members are initialised in the order of their declaration.
TranscribeExportViewVM::TranscribeExportViewVM(TranscribeJob* job, QObject* parent)
    : QObject(parent),
      m_exporter(new TranscribeJobExportVM(job, this)),
      m_settings(new ExportSettingsVM(ExportChoices::singleJob(), this)),
      m_preview(new ExportPreviewVM(*m_exporter, this)),
      m_replaceQuestion(new ReplaceFileQuestion(this))
{
    // The initial choices emit no changed(), so they are copied to the exporter once by hand.
    applySettings();
    connect(m_settings, &ExportSettingsVM::changed, this, &TranscribeExportViewVM::applySettings);
}

void TranscribeExportViewVM::applySettings()
{
    const ExportChoices& choices = m_settings->choices();
    // Compared before setSelectedFormat() replaces the old format, as the difference can't be told
    // afterwards.
    const bool formatChanges = choices.format != m_exporter->selectedFormat();
    m_exporter->setSelectedFormat(choices.format);
    m_exporter->setTextExportMode(choices.options.textExportMode);
    m_exporter->setLanguageExportMode(choices.options.languageExportMode);
    m_exporter->setShowTimestamps(choices.options.showTimestamps);
    m_exporter->setShowMilliseconds(choices.options.showMilliseconds);
    m_exporter->setShowSpeakers(choices.options.showSpeakers);
    m_exporter->setSrtSpeakerStyle(choices.options.srtSpeakerStyle);
    m_exporter->setVttSpeakerStyle(choices.options.vttSpeakerStyle);
    m_exporter->setShowFavOnly(choices.showFavOnly);
    // A translation made for another language is said to be missing as soon as it is asked for.
    setExportError(m_exporter->missingTranslation());
    // Sent after all the options are copied, so a view that reads previewUrl() or canCopy() in
    // response gets the new format with its matching options.
    if (formatChanges)
        emit formatChanged();
}

QUrl TranscribeExportViewVM::previewUrl() const
{
    const char* view = previewChoice(m_exporter->selectedFormat()).view;
    return view ? QmlSetup::viewUrl(QString::fromLatin1(view)) : QUrl();
}

QVariantMap TranscribeExportViewVM::previewProperties() const
{
    QVariantMap properties{{QStringLiteral("preview"), QVariant::fromValue<QObject*>(m_preview)}};
    // With PDF chosen the view gets "preview" and a "lineSpacing" of 8; with CSV it gets "preview"
    // alone and keeps its own spacing.
    if (const int lineSpacing = previewChoice(m_exporter->selectedFormat()).lineSpacing)
        properties.insert(QStringLiteral("lineSpacing"), lineSpacing);
    return properties;
}

bool TranscribeExportViewVM::canCopy() const
{
    // PDF and DOCX are binary files, so there is no text to put on the clipboard.
    return m_exporter->selectedFormat() != ExportFormat::pdf && m_exporter->selectedFormat() != ExportFormat::docx;
}

QString TranscribeExportViewVM::saveTitle() const
{
    return m_exporter->savePanel().title;
}

QStringList TranscribeExportViewVM::saveNameFilters() const
{
    return {m_exporter->savePanel().nameFilter};
}

QString TranscribeExportViewVM::saveSuffix() const
{
    return m_exporter->savePanel().defaultSuffix;
}

QUrl TranscribeExportViewVM::saveFolder() const
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The standard location may name a folder that doesn't exist; the dialog then starts in the
    // home folder.
    return QUrl::fromLocalFile(QDir(documents).exists() ? documents : QDir::homePath());
}

QUrl TranscribeExportViewVM::proposedFile() const
{
    // A slash in the name would be read as a folder separator by filePath(), so "A/B.txt" becomes
    // "A_B.txt".
    const QString name = m_exporter->savePanel().proposedFileName.replace(u'/', u'_');
    return QUrl::fromLocalFile(QDir(saveFolder().toLocalFile()).filePath(name));
}

void TranscribeExportViewVM::copyToPasteboard() const
{
    // Checked here as well as in the view: a format without clipboard text or a missing
    // translation leaves the clipboard as it was.
    if (canCopy() && m_exporter->missingTranslation().isEmpty())
        QGuiApplication::clipboard()->setText(m_exporter->exportContent());
}

void TranscribeExportViewVM::exportToFile(const QUrl& file, const QUrl& dialogFolder)
{
    // Cleared first because write() sets the messages only when writeOrAsk() calls it; until then
    // the result of an earlier export would still show.
    setExportError({});
    setSavedText({});
    m_replaceQuestion->writeOrAsk(TypedSavePath::resolve(file, dialogFolder), [this](const QString& path) { write(path); });
}

void TranscribeExportViewVM::write(const QString& path)
{
    // The status holds a value only on failure. Both messages are set from it, so an error and a
    // saved path never show together.
    const Status failed = m_exporter->exportToFile(QUrl::fromLocalFile(path));
    setExportError(failed ? failed->localizedDescription() : QString());
    setSavedText(failed ? QString() : "Saved to " + path);
}

void TranscribeExportViewVM::setSavedText(const QString& text)
{
    // Saving to the same path twice still notifies, because exportToFile() empties the text in
    // between.
    if (text == m_savedText)
        return;
    m_savedText = text;
    emit savedTextChanged();
}

void TranscribeExportViewVM::setExportError(const QString& error)
{
    if (error == m_exportError)
        return;
    m_exportError = error;
    emit exportErrorChanged();
}
