/*
 * Presents the dictation settings, shortcut and history to the page without keeping copies of
 * them. Getters read the current values on each call, setters write straight to DictationSettings,
 * and its notifier brings changes back as the changed signal. The only state held here is the
 * error of the last key capture, which is shown ahead of the shortcut's own error.
 */
#include "ui/settings/DictationSettingsVM.h"

#include "dictation/DictationHistory.h"
#include "dictation/DictationSettings.h"
#include "dictation/DictationShortcut.h"
#include "dictation/ShortcutKey.h"
#include "dictation/VoiceCommand.h"
#include "engines/runners/EngineModelCatalogue.h"
#include "model/SottovoxModel.h"
#include "ui/recording/LiveModelChoice.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>

namespace {

QString actionText(VoiceAction action)
{
    switch (action) {
    case VoiceAction::newLine: return QStringLiteral("Starts a new line");
    case VoiceAction::newParagraph: return QStringLiteral("Starts a new paragraph");
    case VoiceAction::period: return QStringLiteral("Types a full stop (.)");
    case VoiceAction::comma: return QStringLiteral("Types a comma (,)");
    case VoiceAction::questionMark: return QStringLiteral("Types a question mark (?)");
    case VoiceAction::exclamationMark: return QStringLiteral("Types an exclamation mark (!)");
    case VoiceAction::scratchThat: return QStringLiteral("Removes the last phrase typed");
    }
    return {};
}

} // namespace

DictationSettingsVM::DictationSettingsVM(DictationShortcut& shortcut, DictationHistory& history,
                                         QList<EngineModelCatalogue*> liveCatalogues, QObject* parent)
    : QObject(parent), m_shortcut(shortcut), m_history(history), m_catalogues(std::move(liveCatalogues))
{
    connect(&DictationSettings::notifier(), &DictationSettingsNotifier::changed, this, &DictationSettingsVM::changed);
    connect(&m_shortcut, &DictationShortcut::errorMessageChanged, this, &DictationSettingsVM::shortcutErrorChanged);
    connect(&m_history, &DictationHistory::changed, this, &DictationSettingsVM::historyChanged);
}

QString DictationSettingsVM::shortcutText() const
{
    const Result<ShortcutKey> key = ShortcutKey::fromSequence(DictationSettings::shortcut());
    // A stored sequence that cannot be read as a key shows as empty text, just like no shortcut.
    return key ? key.value().text : QString();
}

QString DictationSettingsVM::shortcutError() const
{
    // The capture error comes first because it concerns the key just pressed, while the other
    // concerns the shortcut already chosen.
    return m_captureError.isEmpty() ? m_shortcut.errorMessage() : m_captureError;
}

// A key that cannot serve changes only the message and leaves the stored shortcut in place. A
// usable key clears the message and is stored.
void DictationSettingsVM::captureKey(int key, int modifiers)
{
    const Result<QString> sequence = ShortcutKey::sequenceFor(key, modifiers);
    m_captureError = sequence ? QString() : sequence.error().description;
    if (sequence)
        DictationSettings::setShortcut(sequence.value());
    // Emitted here because m_captureError belongs to this object, so a change in it is not
    // announced by m_shortcut.
    emit shortcutErrorChanged();
}

void DictationSettingsVM::clearShortcut()
{
    // An error left from a refused key would otherwise stay on show after the shortcut is cleared.
    m_captureError.clear();
    DictationSettings::setShortcut({});
    emit shortcutErrorChanged();
}

// Has to be called with false once the field stops waiting, since the suspension is passed on as
// given and nothing here ends it.
void DictationSettingsVM::setCapturing(bool capturing)
{
    m_shortcut.suspend(capturing);
}

QString DictationSettingsVM::mode() const
{
    return DictationSettings::modeName(DictationSettings::mode());
}

void DictationSettingsVM::setMode(const QString& mode)
{
    DictationSettings::setMode(DictationSettings::modeNamed(mode));
}

QVariantList DictationSettingsVM::modeOptions()
{
    // The values are what the page hands to setMode, so they must be names that
    // DictationSettings::modeNamed knows.
    return {QVariantMap{{"value", "toggle"}, {"label", QStringLiteral("Press to Start and Stop")}},
            QVariantMap{{"value", "hold"}, {"label", QStringLiteral("Hold While Speaking")}}};
}

QVariantList DictationSettingsVM::modelEntries() const
{
    // The empty id stands for following the live text choice, so picking this entry stores an
    // empty model id.
    QVariantList entries{QVariantMap{{"id", QString()}, {"name", QStringLiteral("Same as Live Text")}}};
    for (EngineModelCatalogue* catalogue : m_catalogues)
        for (const SottovoxModel* row : catalogue->models())
            if (row->isDownloaded() && LiveModelChoice::canRunLive(*row))
                entries.append(QVariantMap{{"id", row->id()}, {"name", row->name()}});
    return entries;
}

QString DictationSettingsVM::modelID() const
{
    return DictationSettings::modelID();
}

void DictationSettingsVM::setModelID(const QString& id)
{
    DictationSettings::setModelID(id);
}

QVariantList DictationSettingsVM::voiceCommands()
{
    QVariantList commands;
    // The list comes from the same table of commands the code uses, with a command's words joined
    // by single spaces into one phrase.
    for (const VoiceCommand& command : englishVoiceCommands())
        commands.append(QVariantMap{{"phrase", command.words.join(QLatin1Char(' '))}, {"action", actionText(command.action)}});
    return commands;
}

bool DictationSettingsVM::shortcutAvailable()
{
    return DictationShortcut::available();
}

QString DictationSettingsVM::unavailableText()
{
    return QStringLiteral("Scrivora can take a shortcut of its own only in an X11 session; this desktop runs without "
                          "one. Bind this command to a key in the desktop's own keyboard settings:");
}

QString DictationSettingsVM::bindCommand()
{
    return DictationShortcut::bindCommand();
}

QVariantList DictationSettingsVM::history() const
{
    QVariantList rows;
    for (const DictationRecord& record : m_history.records())
        rows.append(QVariantMap{{"text", record.text},
                                {"time", QLocale().toString(record.time.toLocalTime(), QLocale::ShortFormat)},
                                {"application", record.application}});
    return rows;
}

QString DictationSettingsVM::historyError() const
{
    return m_history.errorMessage();
}

void DictationSettingsVM::copy(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}
