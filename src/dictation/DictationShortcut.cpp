#include "dictation/DictationShortcut.h"

#include "dictation/QtXcbConnection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

DictationShortcut::DictationShortcut(Scheduler& scheduler, QObject* parent) : QObject(parent), m_scheduler(scheduler)
{
    if (xcb_connection_t* connection = qtXcbConnection()) {
        m_grab = std::make_unique<X11KeyGrab>(connection, xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root);
        qGuiApp->installNativeEventFilter(this);
    }
}

DictationShortcut::~DictationShortcut()
{
    if (m_poll)
        m_scheduler.cancel(*m_poll);
    if (m_grab && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool DictationShortcut::available()
{
    return qtXcbConnection() != nullptr;
}

QString DictationShortcut::bindCommand()
{
    return QStringLiteral("scrivora --dictate toggle");
}

void DictationShortcut::followSettings()
{
    const auto follow = [this] { apply(DictationSettings::shortcut(), DictationSettings::mode()); };
    connect(&DictationSettings::notifier(), &DictationSettingsNotifier::changed, this, follow);
    follow();
}

void DictationShortcut::suspend(bool suspended)
{
    if (suspended && m_grab)
        m_grab->ungrab();
    else if (!suspended)
        apply(DictationSettings::shortcut(), DictationSettings::mode());
}

Status DictationShortcut::apply(const QString& sequence, DictationSettings::Mode mode)
{
    m_mode = mode;
    if (!m_grab) {
        setErrorMessage({});
        return std::nullopt;
    }
    m_grab->ungrab();
    Status failed;
    if (!sequence.isEmpty()) {
        const Result<ShortcutKey> key = ShortcutKey::fromSequence(sequence);
        failed = key ? m_grab->grab(key.value()) : Status(key.error());
    }
    setErrorMessage(failed ? failed->description : QString());
    return failed;
}

bool DictationShortcut::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    if (m_grab->isMarker(message)) {
        released();
        return true;
    }
    if (!m_grab->isPress(message, m_held))
        return false;
    // The grab made the keyboard ours until the key is up: it goes back at once, so typing reaches the target.
    m_grab->releaseKeyboard();
    // While the key is held, and until every press sent before it came up is read, a press is auto-repeat.
    if (!m_held)
        pressed();
    return true;
}

void DictationShortcut::pressed()
{
    m_held = true;
    m_grab->grabFewerModifiers();
    emit commanded(m_mode == DictationSettings::Mode::hold ? QStringLiteral("start") : QStringLiteral("toggle"));
    // The release went to the focused window with the keyboard: the key's state tells when it comes up.
    m_poll = m_scheduler.repeat(releasePoll, [this] { checkReleased(); });
}

void DictationShortcut::checkReleased()
{
    if (m_grab->isDown())
        return;
    m_scheduler.cancel(*m_poll);
    m_poll.reset();
    // Repeat presses the server sent before the key came up may still wait to be read: the marker comes after them.
    m_grab->sendMarker();
}

void DictationShortcut::released()
{
    m_held = false;
    m_grab->ungrabFewerModifiers();
    if (m_mode == DictationSettings::Mode::hold)
        emit commanded(QStringLiteral("stop"));
}

void DictationShortcut::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}
