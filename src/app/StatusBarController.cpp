/*
 * Keeps a tray icon and its menu in step with the recording state and the microphone setting.
 * setupStatusBar() makes the item and setRecordingStatus() stores a changed state; both end in
 * buildStatusMenu(), which gets a list of entries from StatusMenu and, when there is an item,
 * turns the list into a QMenu. A click in that menu comes back through trigger(), which emits a
 * signal for the recorders or calls one of the methods here. Without a tray the same path runs but
 * stops at the list.
 */
#include "app/StatusBarController.h"

#include "app/StatusMenu.h"
#include "model/AudioDeviceService.h"
#include "model/Console.h"
#include "model/SystemSettingVM.h"

#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// Qt's own text form of a value, as its debug output writes it.
template <typename Value>
QString describe(const Value& value)
{
    QString text;
    // nospace() drops the blanks QDebug puts between items. The temporary stream ends with this
    // statement, before the text is returned.
    QDebug(&text).nospace() << value;
    return text;
}

} // namespace

// The microphone provider is kept by reference, so it must outlive this object.
StatusBarController::StatusBarController(bool trayAvailable, const AudioInputProvider& microphones, QObject* parent)
    : QObject(parent), m_trayAvailable(trayAvailable), m_microphones(microphones)
{
}

// Defined here because the header only forward-declares QMenu and QSystemTrayIcon, and the
// unique_ptr members need the full types to delete them.
StatusBarController::~StatusBarController() = default;

void StatusBarController::setupStatusBar(SystemSettingVM* systemSettingVM)
{
    printLine(QStringLiteral("StatusBarController: Setting up status bar..."));
    m_systemSettingVM = systemSettingVM;
    // Both go before the tray check, so a repeated call starts from nothing. The context menu
    // belongs to m_menu, not to the item.
    m_menu.reset();
    m_statusItem.reset();
    if (!m_trayAvailable) {
        if (!m_reportedNoTray) {
            m_reportedNoTray = true;
            printLine(QStringLiteral("StatusBarController: This desktop has no system tray; closing the main window quits Scrivora"));
        }
        buildStatusMenu();
        return;
    }
    // Having both a parent and a unique_ptr does not delete the item twice: the member goes first
    // and takes itself off the parent's list of children.
    m_statusItem = std::make_unique<QSystemTrayIcon>(this);
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            openMainWindow();
    });
    // The icon is set before show(), since Qt warns about an item shown without one. Taking the
    // stored state gives an item made during a recording the right icon at once.
    updateStatusIcon(m_recording.isRecording());
    m_statusItem->show();
    printLine(QStringLiteral("StatusBarController: Status item created successfully, visible: ")
        + (m_statusItem->isVisible() ? QStringLiteral("true") : QStringLiteral("false")));
    const QRect frame = m_statusItem->geometry();
    printLine(QStringLiteral("StatusBarController: Button configured, frame: ") + describe(frame)
        + QStringLiteral(", bounds: ") + describe(QRect(QPoint(0, 0), frame.size())));
    buildStatusMenu();
}

void StatusBarController::setRecordingStatus(const RecordingStatus& status)
{
    // A repeated report of the same state must not replace a menu the user may have open.
    if (status == m_recording)
        return;
    m_recording = status;
    if (m_statusItem)
        updateStatusIcon(status.isRecording());
    buildStatusMenu();
}

void StatusBarController::buildStatusMenu()
{
    // Stays empty when the settings were not given or are already destroyed, which the QPointer
    // shows as null.
    std::optional<StatusMenu::Microphones> microphones;
    if (m_systemSettingVM)
        microphones = StatusMenu::Microphones{AudioDeviceService::listMicrophones(m_microphones), m_systemSettingVM->defaultMicID()};
    m_entries = StatusMenu::build(m_recording, microphones);
    if (!m_statusItem)
        return;
    auto menu = std::make_unique<QMenu>();
    fillMenu(*menu, m_entries);
    // setContextMenu() takes no ownership. The item is given the new menu first; the assignment
    // below then deletes the old one.
    m_statusItem->setContextMenu(menu.get());
    m_menu = std::move(menu);
}

void StatusBarController::fillMenu(QMenu& menu, const QList<StatusMenuEntry>& entries)
{
    for (const StatusMenuEntry& entry : entries) {
        if (entry.isSeparator) {
            menu.addSeparator();
            continue;
        }
        // An entry without an action becomes a submenu even when it has no children, so
        // "Microphone" keeps its form with no device listed.
        if (!entry.submenu.isEmpty() || entry.action == StatusMenuEntry::Action::none) {
            fillMenu(*menu.addMenu(entry.title), entry.submenu);
            continue;
        }
        QAction* item = menu.addAction(entry.title);
        // The entry holds just the letter: "q" becomes "Ctrl+Q".
        if (!entry.shortcut.isEmpty())
            item->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + entry.shortcut.toUpper()));
        if (entry.action == StatusMenuEntry::Action::selectMicrophone) {
            item->setCheckable(true);
            item->setChecked(entry.checked);
        }
        // The entry is captured by value, because a rebuild replaces the list it comes from.
        connect(item, &QAction::triggered, this, [this, entry] { trigger(entry); });
    }
}

void StatusBarController::trigger(const StatusMenuEntry& entry)
{
    switch (entry.action) {
    case StatusMenuEntry::Action::openMainWindow:
        openMainWindow();
        break;
    case StatusMenuEntry::Action::stopAppRecording:
        emit stopAppRecordingRequested();
        break;
    case StatusMenuEntry::Action::stopRecording:
        emit stopRecordingRequested();
        break;
    case StatusMenuEntry::Action::showLiveCaptions:
        emit showLiveCaptionsRequested();
        break;
    // Both actions share one signal; its argument is true for start and false for stop.
    case StatusMenuEntry::Action::startDictation:
    case StatusMenuEntry::Action::stopDictation:
        emit dictationRequested(entry.action == StatusMenuEntry::Action::startDictation);
        break;
    case StatusMenuEntry::Action::selectMicrophone:
        // The menu that holds this item is replaced by the rebuild, so it must not happen inside its signal.
        QMetaObject::invokeMethod(this, [this, id = entry.microphoneId] { selectMicrophone(id); }, Qt::QueuedConnection);
        break;
    case StatusMenuEntry::Action::quit:
        quit();
        break;
    case StatusMenuEntry::Action::none:
        break;
    }
}

// Needs an existing m_statusItem; the callers make or check it first.
void StatusBarController::updateStatusIcon(bool isRecording)
{
    printLine(QStringLiteral("StatusBarController: Updating icon, isRecording: ")
        + (isRecording ? QStringLiteral("true") : QStringLiteral("false")));
    QIcon icon(isRecording ? QStringLiteral(":/qml/icons/recording.svg") : QStringLiteral(":/qml/icons/menubar.svg"));
    icon.setIsMask(true);
    m_statusItem->setIcon(icon);
    m_statusItem->setToolTip(isRecording ? QStringLiteral("Recording") : QStringLiteral("Scrivora"));
    printLine(isRecording ? QStringLiteral("StatusBarController: Set recording icon")
                          : QStringLiteral("StatusBarController: Set menubar icon from assets"));
    printLine(QStringLiteral("StatusBarController: Button image is now: ") + describe(m_statusItem->icon()));
}

void StatusBarController::openMainWindow()
{
    emit openMainWindowRequested();
}

void StatusBarController::selectMicrophone(const QString& microphoneId)
{
    // This runs from the event queue, so the settings may have gone since the click.
    if (!m_systemSettingVM)
        return;
    m_systemSettingVM->setDefaultMicID(microphoneId);
    m_systemSettingVM->save();
    buildStatusMenu();
}

void StatusBarController::quit()
{
    QCoreApplication::quit();
}
