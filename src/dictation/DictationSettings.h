#pragma once

#include <QObject>
#include <QString>

// Emits changed() after each change of the dictation settings, for every reader in this process.
class DictationSettingsNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

// What the user chose in Settings → Dictation, kept in the application's settings file.
class DictationSettings {
public:
    enum class Mode { toggle, hold };

    DictationSettings() = delete;

    // The shortcut in Qt's portable key-sequence text ("Ctrl+Alt+D"); empty when none is chosen.
    static QString shortcut();
    static void setShortcut(const QString& sequence);
    static Mode mode();
    static void setMode(Mode mode);
    // The model dictation hears with; empty: the one live text uses.
    static QString modelID();
    static void setModelID(const QString& id);
    static DictationSettingsNotifier& notifier();

    static QString modeName(Mode mode);
    static Mode modeNamed(const QString& name);
};
