#pragma once

#include "dictation/DictationSettings.h"
#include "dictation/X11KeyGrab.h"
#include "model/Scheduler.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The dictation shortcut taken from the whole desktop: on X11 a key grab on the connection Qt already has,
// its presses read by a native event filter. A press asks for "toggle" in toggle mode; in hold mode it asks
// for "start" and the key's release for "stop". The key's auto-repeat never counts as another press: the
// key's state is read until it is up, then a marker sent through the server shows when every press sent
// before that has been read.
class DictationShortcut : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    static constexpr std::chrono::milliseconds releasePoll{20};

    explicit DictationShortcut(Scheduler& scheduler, QObject* parent = nullptr);
    ~DictationShortcut() override;

    // Whether this desktop lets a program take a shortcut (an X server under Qt's xcb platform).
    static bool available();
    // The command to bind in the desktop's own keyboard settings where no shortcut can be taken.
    static QString bindCommand();

    // Takes the shortcut the settings name, and again whenever they change.
    void followSettings();
    // Takes this shortcut in place of any other; an empty sequence takes none.
    Status apply(const QString& sequence, DictationSettings::Mode mode);
    // While a new shortcut is being chosen, the old one is let go of, so its key reaches the choosing field.
    void suspend(bool suspended);
    // Why the chosen shortcut could not be taken; empty when it was.
    QString errorMessage() const { return m_errorMessage; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void commanded(const QString& command);
    void errorMessageChanged();

private:
    void pressed();
    void checkReleased();
    void released();
    void setErrorMessage(const QString& message);

    Scheduler& m_scheduler;
    std::unique_ptr<X11KeyGrab> m_grab;
    DictationSettings::Mode m_mode = DictationSettings::Mode::toggle;
    std::optional<Scheduler::TaskId> m_poll;
    bool m_held = false;
    QString m_errorMessage;
};
