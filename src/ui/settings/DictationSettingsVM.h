#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

class DictationHistory;
class DictationShortcut;
class EngineModelCatalogue;

// The Dictation page: the shortcut and its mode, the model dictation hears with, the voice commands as the
// code knows them, and the recent dictations. Where the desktop lets no program take a shortcut, the page
// says so and gives the command to bind in the desktop's own keyboard settings.
class DictationSettingsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY changed)
    Q_PROPERTY(QString shortcutError READ shortcutError NOTIFY shortcutErrorChanged)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(QVariantList modeOptions READ modeOptions CONSTANT)
    Q_PROPERTY(QVariantList modelEntries READ modelEntries CONSTANT)
    Q_PROPERTY(QString modelID READ modelID WRITE setModelID NOTIFY changed)
    Q_PROPERTY(QVariantList voiceCommands READ voiceCommands CONSTANT)
    Q_PROPERTY(bool shortcutAvailable READ shortcutAvailable CONSTANT)
    Q_PROPERTY(QString unavailableText READ unavailableText CONSTANT)
    Q_PROPERTY(QString bindCommand READ bindCommand CONSTANT)
    Q_PROPERTY(QVariantList history READ history NOTIFY historyChanged)
    Q_PROPERTY(QString historyError READ historyError NOTIFY historyChanged)

public:
    DictationSettingsVM(DictationShortcut& shortcut, DictationHistory& history, QList<EngineModelCatalogue*> liveCatalogues,
                        QObject* parent = nullptr);

    // The chosen shortcut as a person reads it; empty when none is chosen.
    QString shortcutText() const;
    // Why the key just pressed or the chosen shortcut cannot serve; empty when it serves.
    QString shortcutError() const;
    // A key pressed in the shortcut field, with Qt's key and modifier values, becomes the shortcut.
    Q_INVOKABLE void captureKey(int key, int modifiers);
    Q_INVOKABLE void clearShortcut();
    // While the shortcut field waits for a key, the current shortcut is not taken.
    Q_INVOKABLE void setCapturing(bool capturing);

    QString mode() const;
    void setMode(const QString& mode);
    static QVariantList modeOptions();
    // {id, name}: "Same as Live Text" first, then each model on disk that can run live.
    QVariantList modelEntries() const;
    QString modelID() const;
    void setModelID(const QString& id);
    // {phrase, action} per spoken command, in the order the code reads them.
    static QVariantList voiceCommands();

    static bool shortcutAvailable();
    static QString unavailableText();
    static QString bindCommand();

    // {text, time, application} per recent dictation, newest first.
    QVariantList history() const;
    QString historyError() const;
    Q_INVOKABLE void copy(const QString& text);

signals:
    void changed();
    void shortcutErrorChanged();
    void historyChanged();

private:
    DictationShortcut& m_shortcut;
    DictationHistory& m_history;
    QList<EngineModelCatalogue*> m_catalogues;
    QString m_captureError;
};
