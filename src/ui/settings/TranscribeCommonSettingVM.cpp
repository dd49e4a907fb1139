/*
 * Joins the shared settings, the four model catalogues and a few separately stored choices into
 * the values of the transcription page. Most getters compute their answer afresh from those
 * sources, so keeping the page right is a matter of emitting the proper signal. Changes in the
 * settings or catalogues arrive through connections made in the constructor; the live, caption and
 * vocabulary setters emit their own. Model lookups go through searchOrder(), which settles which
 * row wins.
 */
#include "ui/settings/TranscribeCommonSettingVM.h"

#include "ui/recording/LiveModelChoice.h"
#include "ui/recording/LiveTexts.h"
#include "ui/settings/VocabularyNote.h"

#include "engines/runners/EngineModelCatalogue.h"
#include "model/LanguageUtils.h"
#include "model/PlatformNames.h"
#include "model/SystemSettingVM.h"
#include "model/Vocabulary.h"
#include "pipeline/ModelSelection.h"

#include <QVariantMap>

namespace {

// Turns rows into menu entries. A reason for being unavailable is passed on only for a row that is
// not downloaded; otherwise the text is empty.
void appendRows(QVariantList& entries, const QList<SottovoxModel*>& rows)
{
    for (const SottovoxModel* row : rows)
        entries.append(QVariantMap{{"kind", "model"}, {"id", row->id()}, {"name", row->name()},
                                   {"isDownloaded", row->isDownloaded()},
                                   {"unavailable", row->isDownloaded() ? QString()
                                                                       : row->unavailableReason().value_or(QString())}});
}

QList<SottovoxModel*> sottovoxRows(const EngineModelCatalogue& catalogue, bool distilled)
{
    QList<SottovoxModel*> rows;
    for (SottovoxModel* row : catalogue.models())
        if (row->distilled() == distilled)
            rows.append(row);
    return rows;
}

const QVariantMap kDivider{{"kind", "divider"}};

} // namespace

TranscribeCommonSettingVM::TranscribeCommonSettingVM(SystemSettingVM& settings, Catalogues catalogues, QObject* parent)
    : QObject(parent), m_settings(settings), m_catalogues(catalogues)
{
    // The pointers can share one list only because these signals have the same signature. Any of
    // the four settings raises the single choicesChanged.
    for (auto signal : {&SystemSettingVM::defaultModelIDChanged, &SystemSettingVM::defaultLangugageIdChanged,
                        &SystemSettingVM::autoStartTranscribeOnImportChanged, &SystemSettingVM::useLLMSummarizationChanged})
        connect(&m_settings, signal, this, &TranscribeCommonSettingVM::choicesChanged);
    for (EngineModelCatalogue* catalogue : searchOrder())
        connect(catalogue, &EngineModelCatalogue::modelsChanged, this, &TranscribeCommonSettingVM::followRows);
    // The note depends on the chosen model and on what is downloaded, so a change of either kind
    // refreshes it.
    for (auto signal : {&TranscribeCommonSettingVM::modelEntriesChanged, &TranscribeCommonSettingVM::choicesChanged})
        connect(this, signal, this, &TranscribeCommonSettingVM::defaultModelNoteChanged);
    // The vocabulary note is about the model that will run, which can change whenever the default
    // model note does. The signals thus form a chain: a row change leads to modelEntriesChanged,
    // defaultModelNoteChanged and then vocabularyChanged.
    connect(this, &TranscribeCommonSettingVM::defaultModelNoteChanged, this, &TranscribeCommonSettingVM::vocabularyChanged);
    // The catalogues may hold rows already, and these need watching before any modelsChanged
    // arrives.
    followRows();
}

// The order in which ids are looked up and live models listed. It differs from the order of the
// menu, where the parakeet rows come first.
QList<EngineModelCatalogue*> TranscribeCommonSettingVM::searchOrder() const
{
    return {&m_catalogues.sottovox, &m_catalogues.parakeet, &m_catalogues.whisperCpp, &m_catalogues.platformSpeech};
}

// The entries and the languages follow every row's download state and every list's contents.
void TranscribeCommonSettingVM::followRows()
{
    for (EngineModelCatalogue* catalogue : searchOrder())
        for (SottovoxModel* row : catalogue->models()) {
            // Runs again on each modelsChanged, when many rows may be the same as before; without
            // dropping the earlier connection, a row would signal once more for every run.
            disconnect(row, &SottovoxModel::changed, this, nullptr);
            connect(row, &SottovoxModel::changed, this, &TranscribeCommonSettingVM::modelEntriesChanged);
        }
    emit modelEntriesChanged();
    emit choicesChanged();
}

// Groups are parakeet, then sottovox rows that are not distilled, then the distilled ones, with a
// divider between them even if a group is empty. The last two catalogues bring a divider only when
// they have rows.
QVariantList TranscribeCommonSettingVM::modelEntries() const
{
    QVariantList entries;
    appendRows(entries, m_catalogues.parakeet.models());
    entries.append(kDivider);
    appendRows(entries, sottovoxRows(m_catalogues.sottovox, false));
    entries.append(kDivider);
    appendRows(entries, sottovoxRows(m_catalogues.sottovox, true));
    for (const EngineModelCatalogue* catalogue : {&m_catalogues.whisperCpp, &m_catalogues.platformSpeech}) {
        if (catalogue->models().isEmpty())
            continue;
        entries.append(kDivider);
        appendRows(entries, catalogue->models());
    }
    return entries;
}

QVariantList TranscribeCommonSettingVM::liveModelEntries() const
{
    // The first entry carries an empty id and stands for using the default model; downloaded
    // models able to run live follow.
    QVariantList entries{QVariantMap{{"id", QString()}, {"name", QStringLiteral("Default Model")}}};
    for (EngineModelCatalogue* catalogue : searchOrder())
        for (const SottovoxModel* row : catalogue->models())
            if (row->isDownloaded() && LiveModelChoice::canRunLive(*row))
                entries.append(QVariantMap{{"id", row->id()}, {"name", row->name()}});
    return entries;
}

QString TranscribeCommonSettingVM::liveModelID()
{
    return LiveModelChoice::chosenID();
}

void TranscribeCommonSettingVM::setLiveModelID(const QString& id)
{
    if (id == liveModelID())
        return;
    // This choice is kept outside SystemSettingVM, so no connection reports it and the signal is
    // emitted here.
    LiveModelChoice::setChosenID(id);
    emit liveChoicesChanged();
}

int TranscribeCommonSettingVM::captionsFontSize()
{
    return LiveTexts::storedFontSize();
}

void TranscribeCommonSettingVM::setCaptionsFontSize(int pixels)
{
    // An equal size ends here, so a control that writes back the value it was just given causes no
    // further signal.
    if (pixels == captionsFontSize())
        return;
    LiveTexts::storeFontSize(pixels);
    emit liveChoicesChanged();
}

QString TranscribeCommonSettingVM::defaultModelID() const
{
    return m_settings.defaultModelID();
}

void TranscribeCommonSettingVM::setDefaultModelID(const QString& id)
{
    if (id == m_settings.defaultModelID())
        return;
    // No signal is emitted here: choicesChanged follows from the settings' own
    // defaultModelIDChanged. Setting and saving are separate steps, so the save has to be asked
    // for.
    m_settings.setDefaultModelID(id);
    m_settings.scheduleSave();
}

// The row with the stored default id, downloaded or not; null when no catalogue lists that id.
// Callers have to allow for null.
SottovoxModel* TranscribeCommonSettingVM::selectedModel() const
{
    for (EngineModelCatalogue* catalogue : searchOrder())
        for (SottovoxModel* row : catalogue->models())
            if (row->id() == m_settings.defaultModelID())
                return row;
    return nullptr;
}

QVariantList TranscribeCommonSettingVM::languages() const
{
    QVariantList languages;
    // The list follows the selected model, not the one that would run in its place, and the model
    // passed may be null.
    for (const LanguageOption& option : LanguageUtils::languagesForModel(selectedModel()))
        languages.append(QVariantMap{{"id", option.id}, {"label", option.label}});
    return languages;
}

QString TranscribeCommonSettingVM::defaultLanguageID() const
{
    return m_settings.defaultLangugageId().value_or(QString());
}

void TranscribeCommonSettingVM::setDefaultLanguageID(const QString& id)
{
    // Compares an optional with a text: an unset language differs from every id, even the empty
    // one, so the first choice is always stored.
    if (m_settings.defaultLangugageId() == id)
        return;
    m_settings.setDefaultLangugageId(id);
    m_settings.scheduleSave();
}

// Empty unless a language is stored, the default model is known and its list lacks that language.
// The stored choice itself is left as it is.
QString TranscribeCommonSettingVM::languageNote() const
{
    const std::optional<QString> stored = m_settings.defaultLangugageId();
    const SottovoxModel* model = selectedModel();
    if (!stored || stored->isEmpty() || !model)
        return {};
    for (const LanguageOption& option : LanguageUtils::languagesForModel(model))
        if (option.id == *stored)
            return {};
    // Looks beyond the model's own list to find a readable label; an id unknown there is shown as
    // stored.
    const std::optional<LanguageOption> known = LanguageUtils::findLanguage(*stored);
    const QString language = known ? known->label : *stored;
    return QStringLiteral("%1 is not available with %2. Choose one of its languages.").arg(language, model->name());
}

// The model new jobs would use, chosen from the rows of all catalogues with the stored default as
// the preference. It can differ from selectedModel() and can be null.
const SottovoxModel* TranscribeCommonSettingVM::runningModel() const
{
    QList<SottovoxModel*> rows;
    for (EngineModelCatalogue* catalogue : searchOrder())
        rows += catalogue->models();
    return ModelSelection::chooseModel(rows, std::nullopt, m_settings.defaultModelID());
}

QString TranscribeCommonSettingVM::runningModelID() const
{
    const SottovoxModel* running = runningModel();
    // With no model to run, the stored id is returned, so the answer still names the user's
    // choice.
    return running ? running->id() : m_settings.defaultModelID();
}

QString TranscribeCommonSettingVM::vocabulary()
{
    return Vocabulary::setting();
}

void TranscribeCommonSettingVM::setVocabulary(const QString& text)
{
    // The vocabulary is stored apart from the settings object, so the setter does its own
    // comparing, saving and signalling.
    if (text == Vocabulary::setting())
        return;
    Vocabulary::saveSetting(text);
    emit vocabularyChanged();
}

QString TranscribeCommonSettingVM::vocabularyNote() const
{
    const SottovoxModel* running = runningModel();
    // Judged by the model that will run; the selected one steps in only when none can, and it may
    // be null as well.
    return VocabularyNote::text(running ? running : selectedModel(), Vocabulary::setting());
}

// Speaks up only when the chosen model is known but not downloaded. If A is chosen and missing
// while B is picked instead, the text is "A is not downloaded. New jobs use B until it is."; if
// nothing can be picked, it asks for a download.
QString TranscribeCommonSettingVM::defaultModelNote() const
{
    const SottovoxModel* chosen = selectedModel();
    if (!chosen || chosen->isDownloaded())
        return {};
    const SottovoxModel* used = runningModel();
    if (!used)
        return QStringLiteral("%1 is not downloaded, and no other model is: download one to transcribe.")
            .arg(chosen->name());
    return QStringLiteral("%1 is not downloaded. New jobs use %2 until it is.").arg(chosen->name(), used->name());
}

bool TranscribeCommonSettingVM::autoStartOnImport() const
{
    // Unset counts as on, whereas summarisation below counts as off until it is set.
    return m_settings.autoStartTranscribeOnImport().value_or(true);
}

void TranscribeCommonSettingVM::setAutoStartOnImport(bool on)
{
    // An unset value equals neither true nor false, so switching to true stores it although the
    // getter already said true.
    if (m_settings.autoStartTranscribeOnImport() == on)
        return;
    m_settings.setAutoStartTranscribeOnImport(on);
    m_settings.scheduleSave();
}

bool TranscribeCommonSettingVM::useSummarization() const
{
    return m_settings.useLLMSummarization().value_or(false);
}

void TranscribeCommonSettingVM::setUseSummarization(bool on)
{
    // The same optional comparison: an explicit false is stored over an unset value.
    if (m_settings.useLLMSummarization() == on)
        return;
    m_settings.setUseLLMSummarization(on);
    m_settings.scheduleSave();
}

// This title and the note below pass through PlatformNames, so the literals are its input and not
// necessarily the words the page shows.
QString TranscribeCommonSettingVM::summarizationTitle() const
{
    return PlatformNames::forThisSystem(QStringLiteral("Use Apple AI for Transcript Summarization"));
}

QString TranscribeCommonSettingVM::summarizationNote() const
{
    return PlatformNames::forThisSystem(
        QStringLiteral("This feature requires macOS 26 Tahoe or later with Apple Intelligence enabled."));
}
