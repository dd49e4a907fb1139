/*
 * Reads and writes the dictation settings through QSettings, with no copy held in memory. The
 * setters go through store(), which signals the shared notifier, so listeners such as
 * DictationShortcut read the new values.
 */
#include "dictation/DictationSettings.h"

#include <QSettings>

namespace {

const QString shortcutKey = QStringLiteral("dictation/shortcut");
const QString modeKey = QStringLiteral("dictation/mode");
const QString modelKey = QStringLiteral("dictation/modelID");

void store(const QString& key, const QString& value)
{
    // An unchanged value is neither written nor signalled, which spares listeners from taking the
    // shortcut again for nothing. An unset key reads as empty text, so storing empty text over it
    // also does nothing.
    QSettings settings;
    if (settings.value(key).toString() == value)
        return;
    settings.setValue(key, value);
    emit DictationSettings::notifier().changed();
}

} // namespace

QString DictationSettings::shortcut()
{
    return QSettings().value(shortcutKey).toString();
}

void DictationSettings::setShortcut(const QString& sequence)
{
    store(shortcutKey, sequence);
}

DictationSettings::Mode DictationSettings::mode()
{
    return modeNamed(QSettings().value(modeKey).toString());
}

void DictationSettings::setMode(Mode mode)
{
    store(modeKey, modeName(mode));
}

QString DictationSettings::modelID()
{
    return QSettings().value(modelKey).toString();
}

void DictationSettings::setModelID(const QString& id)
{
    store(modelKey, id);
}

DictationSettingsNotifier& DictationSettings::notifier()
{
    // Created on first use and shared by the whole process, so store() signals the same object
    // that listeners connected to.
    static DictationSettingsNotifier instance;
    return instance;
}

QString DictationSettings::modeName(Mode mode)
{
    // These words are what the settings file holds, so modeNamed() must recognise the same ones.
    return mode == Mode::hold ? QStringLiteral("hold") : QStringLiteral("toggle");
}

DictationSettings::Mode DictationSettings::modeNamed(const QString& name)
{
    // A missing or unknown name gives toggle, which makes it the default mode.
    return name == QLatin1String("hold") ? Mode::hold : Mode::toggle;
}
