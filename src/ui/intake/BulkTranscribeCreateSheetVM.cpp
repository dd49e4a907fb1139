/*
 * Holds the choices made in the bulk sheet and turns them into one configuration for the confirm
 * callback. Files and folders arrive by import or drop, models through the menu, and a new model
 * makes the language be chosen again. Setters that find nothing to change return early; otherwise
 * a change ends in the changed signal, from which views read the state anew. createBlockedReason
 * is the rule for whether the sheet is complete, and confirming hands the configuration over
 * before asking to be dismissed.
 */
#include "ui/intake/BulkTranscribeCreateSheetVM.h"

#include "model/LanguageUtils.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "model/Vocabulary.h"
#include "pipeline/ModelSelection.h"
#include "ui/intake/BulkMediaFolder.h"
#include "ui/intake/BulkModelMenu.h"
#include "ui/settings/VocabularyNote.h"

#include <QFileInfo>

#include <chrono>

// Settings, catalogues and scheduler come from outside and are used long after construction. No
// model is chosen here; that takes a call to selectInitialModel. The vocabulary starts as the
// settings' text, which createBulkTranscription later compares against.
BulkTranscribeCreateSheetVM::BulkTranscribeCreateSheetVM(const SystemSettingVM& settings,
                                                         const BulkModelCatalogues& catalogues, Scheduler& scheduler,
                                                         OnConfirm onConfirm, QObject* parent)
    : QObject(parent), m_settings(settings), m_catalogues(catalogues), m_scheduler(scheduler),
      m_onConfirm(std::move(onConfirm)), m_menu(BulkModelMenu::entries(catalogues)),
      m_vocabulary(Vocabulary::setting())
{
    watchCatalogues();
}

// The menu follows the catalogues: rows come and go, and downloads finish while the sheet is up.
void BulkTranscribeCreateSheetVM::watchCatalogues()
{
    for (const EngineModelCatalogue* catalogue :
         {m_catalogues.marlowave, m_catalogues.sottovox, m_catalogues.whisperCpp, m_catalogues.apple})
        if (catalogue)
            connect(catalogue, &EngineModelCatalogue::modelsChanged, this, [this] {
                // The menu is rebuilt whole, so an index taken from the earlier menu may now name
                // another line. The selected model is not touched.
                m_menu = BulkModelMenu::entries(m_catalogues);
                emit modelMenuChanged();
            });
}

QString BulkTranscribeCreateSheetVM::sourceType() const
{
    // The enum's number is a position in sourceTypes(), here and in setSourceType, so the two
    // orders must agree.
    return sourceTypes().at(int(m_sourceType));
}

void BulkTranscribeCreateSheetVM::setSourceType(const QString& type)
{
    // Unknown text gives -1 and is ignored. A switch of mode keeps the files and the folder
    // already chosen.
    const int index = int(sourceTypes().indexOf(type));
    if (index < 0 || SourceType(index) == m_sourceType)
        return;
    m_sourceType = SourceType(index);
    emit changed();
}

QStringList BulkTranscribeCreateSheetVM::sourceTypes()
{
    return {QStringLiteral("Folder"), QStringLiteral("Files")};
}

QString BulkTranscribeCreateSheetVM::selectedFolderPath() const
{
    return m_selectedFolder ? m_selectedFolder->toLocalFile() : QString();
}

QVariantList BulkTranscribeCreateSheetVM::fileRows() const
{
    // With folder "/m", the file "/m/a/b.mp3" reads "a/b.mp3" in folder mode but "b.mp3" in files
    // mode.
    const bool underFolder = isFolderMode() && m_selectedFolder;
    QVariantList rows;
    for (const QUrl& file : m_selectedFiles) {
        const QString text = underFolder ? BulkMediaFolder::relativeDisplayPath(file, *m_selectedFolder)
                                         : QFileInfo(file.path()).fileName();
        rows.append(QVariantMap{{"url", file}, {"text", text}});
    }
    return rows;
}

QString BulkTranscribeCreateSheetVM::fileListHeading() const
{
    const QString count = QString::number(m_selectedFiles.size());
    return count + (isFolderMode() && m_selectedFolder ? QStringLiteral(" media file(s) found:")
                                                       : QStringLiteral(" file(s) selected:"));
}

void BulkTranscribeCreateSheetVM::setIsDropTarget(bool target)
{
    setFlag(m_isDropTarget, target);
}

void BulkTranscribeCreateSheetVM::setFlag(bool& flag, bool on)
{
    // Signalling only real changes keeps a view that writes the value back from setting off
    // another round.
    if (on == flag)
        return;
    flag = on;
    emit changed();
}

QVariantList BulkTranscribeCreateSheetVM::modelMenu() const
{
    QVariantList entries;
    for (const BulkModelMenuEntry& entry : m_menu)
        entries.append(entry.toVariant());
    return entries;
}

QString BulkTranscribeCreateSheetVM::modelLabel() const
{
    return m_selectedModel ? m_selectedModel->name() : QStringLiteral("Select Model");
}

QList<LanguageOption> BulkTranscribeCreateSheetVM::languages() const
{
    return LanguageUtils::languagesForModel(m_selectedModel);
}

QStringList BulkTranscribeCreateSheetVM::languageLabels() const
{
    QStringList labels;
    for (const LanguageOption& option : languages())
        labels.append(option.label);
    return labels;
}

int BulkTranscribeCreateSheetVM::languageIndex() const
{
    // The index is -1 without a language, and also when the chosen one is not among the current
    // model's languages.
    return m_selectedLanguage ? int(languages().indexOf(*m_selectedLanguage)) : -1;
}

void BulkTranscribeCreateSheetVM::setLanguageIndex(int index)
{
    const QList<LanguageOption> options = languages();
    // The index refers to the list as it is now for the selected model, so it is checked against a
    // fresh copy.
    if (index < 0 || index >= options.size() || m_selectedLanguage == options[index])
        return;
    m_selectedLanguage = options[index];
    emit changed();
}

QString BulkTranscribeCreateSheetVM::settingPanel() const
{
    return m_settingPanel ? rawValue(*m_settingPanel) : QString();
}

QStringList BulkTranscribeCreateSheetVM::formatLabels()
{
    // These labels share their order with m_formats: position 4 is SRT, so m_formats[4] must be
    // its flag. exportFormats() passes the flags on by position too, and a reordering has to reach
    // all of them.
    return {"Text", "PDF", "CSV", "Markdown", "SRT", "VTT", "JSON", "DOCX"};
}

QList<bool> BulkTranscribeCreateSheetVM::formatStates() const
{
    return m_formats;
}

void BulkTranscribeCreateSheetVM::setExportFormat(int index, bool on)
{
    if (index < 0 || index >= m_formats.size() || m_formats[index] == on)
        return;
    m_formats[index] = on;
    emit changed();
}

void BulkTranscribeCreateSheetVM::setVocabulary(const QString& text)
{
    if (text == m_vocabulary)
        return;
    m_vocabulary = text;
    emit changed();
}

QString BulkTranscribeCreateSheetVM::vocabularyNote() const
{
    return VocabularyNote::text(m_selectedModel, m_vocabulary);
}

void BulkTranscribeCreateSheetVM::setExportToSourceLocation(bool on)
{
    setFlag(m_exportToSourceLocation, on);
}

QString BulkTranscribeCreateSheetVM::customExportLocationPath() const
{
    return m_customExportLocation ? m_customExportLocation->toLocalFile() : QString();
}

void BulkTranscribeCreateSheetVM::setAutoDetectNewFiles(bool on)
{
    setFlag(m_autoDetectNewFiles, on);
}

QString BulkTranscribeCreateSheetVM::folderConflictMessage() const
{
    // The save path is optional; without one the message says "unknown" in its place.
    const std::optional<QUrl> save = m_settings.audioSavePath();
    return QStringLiteral("The selected folder cannot be the same as your audio save path (")
        + (save ? save->toLocalFile() : QStringLiteral("unknown"))
        + QStringLiteral("). Please choose a different folder. You can enable auto transcription and exporting for "
                         "this folder in the Recordings settings page.");
}

bool BulkTranscribeCreateSheetVM::anyFormat() const
{
    return m_formats.contains(true);
}

// A watched folder may start empty: its files come later.
bool BulkTranscribeCreateSheetVM::canCreateBulkTranscription() const
{
    // Both answers come from one check, so the sheet cannot be ready while a reason is still
    // shown.
    return createBlockedReason().isEmpty();
}

// The checks run in a fixed order and the first one that fails is reported, so the user meets one
// request at a time. An empty text means that nothing is lacking.
QString BulkTranscribeCreateSheetVM::createBlockedReason() const
{
    // Selected files count in either mode. An empty folder is enough only in folder mode with
    // detection of new files switched on.
    const bool hasSource = !m_selectedFiles.isEmpty() || (isFolderMode() && m_selectedFolder && m_autoDetectNewFiles);
    if (!hasSource)
        return QStringLiteral("Add media files, or choose a folder that holds some, to transcribe.");
    if (!m_selectedModel)
        return QStringLiteral("Choose a model to transcribe with.");
    if (!m_selectedLanguage)
        return QStringLiteral("Choose the language of the recordings.");
    if (!anyFormat())
        return QStringLiteral("Choose at least one export format.");
    if (!m_exportToSourceLocation && !m_customExportLocation)
        return QStringLiteral("Choose a folder for the exports.");
    return {};
}

void BulkTranscribeCreateSheetVM::selectInitialModel()
{
    // With nothing downloaded the sheet keeps the selection it has, and no signal is sent.
    SottovoxModel* model = BulkModelMenu::initialModel(m_catalogues, m_settings.defaultModelID());
    if (!model)
        return;
    m_selectedModel = model;
    // languages() reads m_selectedModel, so the model has to be set first. No current language is
    // passed, as this is a fresh start and not a change of model.
    m_selectedLanguage = ModelSelection::chooseLanguage(languages(), std::nullopt, m_settings.defaultLangugageId());
    emit changed();
}

void BulkTranscribeCreateSheetVM::chooseMenuEntry(int index)
{
    if (index < 0 || index >= m_menu.size())
        return;
    const BulkModelMenuEntry& entry = m_menu[index];
    // Headings and dividers fail enabled(). The model is tested as well because the entry's
    // QPointer turns null when the model is destroyed.
    if (!entry.enabled() || !entry.model || !entry.unavailableReason().isEmpty())
        return;
    // enabled() lets such a row through only when it is downloaded, so it is selected directly and
    // there is no settings page to fall back on.
    if (entry.missing == BulkModelMenuEntry::Missing::disabled) {
        m_selectedModel = entry.model;
        revalidateLanguage(entry.model);
        emit changed();
        return;
    }
    if (entry.missing == BulkModelMenuEntry::Missing::openSettingsLater && !entry.isDownloaded()) {
        // The task runs after this call has returned, when the sheet may be gone, hence the
        // QPointer. The tab is copied because entry refers into m_menu, which a catalogue change
        // can replace before then.
        QPointer<BulkTranscribeCreateSheetVM> self(this);
        const SettingsTab tab = entry.tab;
        m_scheduler.schedule(std::chrono::milliseconds(0), [self, tab] {
            // Passing no model forces the settings page to open, even if the download has finished
            // in the meantime.
            if (self)
                self->selectBulkModel(nullptr, tab);
        });
        return;
    }
    selectBulkModel(entry.model, entry.tab);
}

// Without a row on disk (or with none at all) the settings sheet opens on the engine's page instead.
void BulkTranscribeCreateSheetVM::selectBulkModel(SottovoxModel* model, SettingsTab tab)
{
    // Opening a settings page leaves the earlier model and language selected.
    if (model && model->isDownloaded()) {
        m_selectedModel = model;
        revalidateLanguage(model);
    } else {
        m_settingPanel = tab;
    }
    emit changed();
}

void BulkTranscribeCreateSheetVM::revalidateLanguage(const SottovoxModel* model)
{
    // The current language's id goes along with the default one, and the options are those of the
    // model passed in. chooseMenuEntry and selectBulkModel call this before they signal, so views
    // see the new model and its language together.
    const std::optional<QString> current = m_selectedLanguage ? std::optional(m_selectedLanguage->id) : std::nullopt;
    m_selectedLanguage = ModelSelection::chooseLanguage(LanguageUtils::languagesForModel(model), current,
                                                       m_settings.defaultLangugageId());
}

void BulkTranscribeCreateSheetVM::closeSettingPanel()
{
    if (!m_settingPanel)
        return;
    m_settingPanel.reset();
    emit changed();
}

// A folder overlapping the recordings folder is refused with the alert; the earlier choice stays.
bool BulkTranscribeCreateSheetVM::chooseFolder(const QUrl& folder)
{
    // The check comes before any assignment, so a refusal changes nothing but the alert flag. No
    // signal is sent from here: the callers emit changed for both outcomes, since the alert must
    // show too.
    if (BulkMediaFolder::isSameAsSavePath(folder, m_settings.audioSavePath())) {
        m_showFolderConflictAlert = true;
        return false;
    }
    m_selectedFolder = folder;
    // The scan replaces the whole list, including files that were added one by one before.
    m_selectedFiles = BulkMediaFolder::scanFolderMediaFiles(folder);
    return true;
}

void BulkTranscribeCreateSheetVM::appendNewFiles(const QList<QUrl>& files)
{
    // Each file is compared with the growing list, so one that occurs twice in the same import is
    // added once.
    for (const QUrl& file : files)
        if (!m_selectedFiles.contains(file))
            m_selectedFiles.append(file);
}

void BulkTranscribeCreateSheetVM::handleSourceImport(const QList<QUrl>& urls)
{
    if (isFolderMode()) {
        // A cancelled or empty import changes nothing. Of several folders only the first is used.
        if (urls.isEmpty())
            return;
        chooseFolder(urls.first());
    } else {
        appendNewFiles(urls);
    }
    emit changed();
}

void BulkTranscribeCreateSheetVM::handleExportLocationImport(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    m_customExportLocation = urls.first();
    emit changed();
}

bool BulkTranscribeCreateSheetVM::handleBulkDrop(const QList<QUrl>& urls)
{
    // URLs that are not local files are dropped here. The result tells whether the drop carried
    // any URL, not whether something was added.
    QList<QUrl> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            files.append(url);
    handleDroppedURLs(files);
    return !urls.isEmpty();
}

// One folder chooses the folder; anything else adds its media files, each once, in files mode.
void BulkTranscribeCreateSheetVM::handleDroppedURLs(const QList<QUrl>& urls)
{
    if (urls.size() == 1 && QFileInfo(urls.first().toLocalFile()).isDir()) {
        // The mode changes only for an accepted folder. With a refused one the sheet stays in its
        // mode, with its files, and the signal below brings up the alert.
        if (chooseFolder(urls.first()))
            m_sourceType = SourceType::folder;
        emit changed();
        return;
    }
    m_sourceType = SourceType::files;
    const QList<QUrl> before = m_selectedFiles;
    for (const QUrl& url : urls)
        if (BulkMediaFolder::hasSupportedExtension(url) && !before.contains(url))
            m_selectedFiles.append(url);
    emit changed();
}

void BulkTranscribeCreateSheetVM::removeSelectedFile(const QUrl& file)
{
    // removeAll returns how many entries it took out, so a file that is not listed causes no
    // signal.
    if (m_selectedFiles.removeAll(file) > 0)
        emit changed();
}

void BulkTranscribeCreateSheetVM::dismissFolderConflictAlert()
{
    setFlag(m_showFolderConflictAlert, false);
}

BulkTranscriptionConfig::ExportFormats BulkTranscribeCreateSheetVM::exportFormats() const
{
    return {m_formats[0], m_formats[1], m_formats[2], m_formats[3], m_formats[4], m_formats[5], m_formats[6], m_formats[7]};
}

void BulkTranscribeCreateSheetVM::createBulkTranscription()
{
    // The two guards cover the optionals dereferenced below, the language and the custom folder.
    // Files and formats are not tested here; createBlockedReason tells about those.
    if (!m_selectedModel || !m_selectedLanguage)
        return;
    if (!m_exportToSourceLocation && !m_customExportLocation)
        return;
    const auto location = m_exportToSourceLocation ? BulkTranscriptionConfig::ExportLocation::sourceLocation()
                                                   : BulkTranscriptionConfig::ExportLocation::custom(*m_customExportLocation);
    // In files mode a folder chosen earlier and the detection flag stay stored in the sheet, but
    // the configuration gets no folder and no detection.
    const bool folderMode = isFolderMode();
    // A list left as the settings' follows the settings; an edited one is the jobs' own.
    const std::optional<QString> vocabulary =
        m_vocabulary == Vocabulary::setting() ? std::nullopt : std::optional<QString>(m_vocabulary);
    // The configuration is handed over first, so the request is already with its receiver when the
    // sheet asks to be dismissed.
    m_onConfirm(BulkTranscriptionConfig{m_selectedFiles, folderMode ? m_selectedFolder : std::nullopt, m_selectedModel,
                                        *m_selectedLanguage, exportFormats(), location,
                                        folderMode && m_autoDetectNewFiles, vocabulary});
    emit dismissRequested();
}
