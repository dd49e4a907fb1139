/*
 * Owns the application's view models, recorders, queues and windows and wires them to each other.
 * The constructor builds the objects, connects their signals and files recordings left by a crash
 * before a window is loaded. Views are loaded on demand by load(), after exposeObjects() has put
 * the objects under the names the views use. When the main window appears, onMainWindowAppear()
 * starts log capture, timers and tray. Recorder, caption and dictation changes run through
 * reportRecording() to the tray and the dashboard, and a finished recording is filed as a job.
 */
#include "app/QuillmarkApp.h"

#include "ai/UnavailableLanguageModel.h"
#include "app/RecordingJobs.h"
#include "capture/UnfinishedRecordings.h"
#include "dictation/DesktopTypingChannel.h"
#include "dictation/DictationSettings.h"
#include "dictation/XFocusedApplication.h"
#include "marlowave/DownloadUtils.h"
#include "model/Console.h"
#include "model/HubAccessToken.h"
#include "model/ModelContext.h"
#include "model/SharedModelContainer.h"
#include "ui/settings/TerminalLauncher.h"
#include "ui/shell/AppTheme.h"
#include "ui/shell/QmlSetup.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQuickWindow>

namespace {

// The file dialogs Qt 6.4 draws itself crash the program as they are deleted once they were shown, and they
// are the window's children. The program is ending: they are let go of rather than deleted with the window.
void releaseDrawnDialogs(QQuickWindow* window)
{
    // Taken as a copy, because setParent(nullptr) removes the child from the window's own list
    // during the loop.
    const QList<QObject*> children = window->children();
    for (QObject* child : children)
        if (child->inherits("QQuickFileDialogImpl"))
            child->setParent(nullptr);
}

} // namespace

// Many members receive references to others. C++ initialises members in the order the class
// declares them, whatever the order here, and destroys them in reverse, so a member whose
// constructor uses another has to be declared after it.
QuillmarkApp::QuillmarkApp(Scheduler& scheduler, bool trayAvailable, const QString& build, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_build(build),
      m_logStoreVM(QStringLiteral("app.log"), scheduler),
      m_popupTextVM(scheduler),
      // The shared store is opened (and migrated) here, by the first object that reads records.
      m_sottovoxModelVM(sharedModelContainer(), scheduler),
      m_marlowaveModelVM(sharedModelContainer(), scheduler),
      m_systemSettingVM(sharedModelContainer(), scheduler),
      m_whisperCppModelVM(sharedModelContainer(), scheduler),
      m_appleModelVM(sharedModelContainer()),
      // Every stored job is in memory before any window exists.
      m_transcribeJobListVM(m_systemSettingVM, sharedModelContainer(), m_sottovoxModelVM, m_marlowaveModelVM,
                            &m_whisperCppModelVM, m_appleModelVM, m_languageDetectVM),
      m_transcribeJobQueueVM(m_transcribeJobListVM, m_systemSettingVM, scheduler, m_queueInhibitor),
      m_transcribeJobExportQueueVM([this] { return m_transcribeJobListVM.jobs(); }, sharedModelContainer(), scheduler,
                                   m_exportInhibitor),
      m_transcribeJobDownloadingVM(m_transcribeJobListVM, m_systemSettingVM, scheduler, m_downloadInhibitor),
      m_transcribeJobAutoDetectVM(m_transcribeJobListVM, scheduler),
      m_downloader(&m_systemSettingVM, scheduler),
      m_appAudioRecordingVM(m_systemSettingVM, m_appAudioRecordingState, scheduler, m_microphones),
      m_audioRecordingVM(m_systemSettingVM, scheduler, m_microphones),
      m_meetingDetector([this] { return m_systemSettingVM.detectMeetings(); }, std::make_unique<LsofMeetingProbe>(scheduler),
                        scheduler),
      m_meetingCalls(scheduler),
      m_statusBarController(trayAvailable),
      m_catalogueDownloads(m_whisperCppModelVM, m_sottovoxModelVM, m_marlowaveModelVM),
      m_onboardingGate(m_sottovoxModelVM, m_marlowaveModelVM, m_whisperCppModelVM, m_systemSettingVM,
                       m_catalogueDownloads, scheduler),
      m_dictationShortcut(scheduler),
      m_settingsPages({m_systemSettingVM, sharedModelContainer(), m_sottovoxModelVM, m_marlowaveModelVM,
                       m_whisperCppModelVM, m_appleModelVM, m_catalogueDownloads, AudioInputProvider::system(),
                       TerminalLauncher::system(), QDBusConnection::sessionBus(), m_dictationShortcut,
                       m_dictationHistory}),
      m_settingsPresenter(m_sheetPresenter, m_globalContextVM, m_settingsPages.factory()),
      m_mainWindowVM(m_transcribeJobListVM, m_systemSettingVM, m_globalContextVM, scheduler, m_sheetPresenter,
                     {&m_marlowaveModelVM, &m_sottovoxModelVM, &m_whisperCppModelVM, &m_appleModelVM}),
      m_jobListVM(m_transcribeJobListVM, scheduler),
      m_jobPages({&m_transcribeJobListVM, &m_transcribeJobDownloadingVM, &m_popupTextVM, &scheduler,
                  {&m_systemSettingVM, &m_globalContextVM, &sharedModelContainer(),
                   std::make_shared<UnavailableLanguageModel>(), {}},
                  {},
                  &m_sheetPresenter}),
      m_librarySearch(sharedModelContainer().storePath(), m_transcribeJobListVM),
      m_aiSettingsVM(m_systemSettingVM, sharedModelContainer()),
      m_meetingFlow(m_meetingDetector, m_meetingCalls, m_appAudioRecordingVM, m_systemSettingVM, meetingHooks()),
      m_recordingSheets(m_sheetPresenter, m_transcribeJobListVM, m_systemSettingVM,
                        {m_audioRecordingVM, m_appAudioRecordingVM}, scheduler, m_microphones),
      m_meetingRecordingVM(m_meetingCalls, m_meetingFlow),
      m_liveModelChoice({&m_sottovoxModelVM, &m_marlowaveModelVM, &m_whisperCppModelVM, &m_appleModelVM},
                        m_systemSettingVM),
      m_liveTexts(m_liveModelChoice, {m_audioRecordingVM, m_appAudioRecordingVM, m_appAudioRecordingState}),
      m_dictation({}, desktopTypingChannel)
{
    AppTheme::instance().follow(m_systemSettingVM, m_desktopColorScheme);
    AppTheme::instance().follow(m_desktopTextScale);
    // The package's hub downloads run on worker threads and ask for the user's token there.
    marlowave::DownloadUtils::setAccessTokenSource([]() -> marlowave::Result<std::optional<std::string>> {
        // A failed token lookup is passed on as an error, while an empty token becomes nullopt, so
        // the two stay distinct. The lambda captures nothing, so it does not depend on this
        // object's lifetime.
        const Result<QString> token = HubAccessToken::tokenForDownload();
        if (!token)
            return marlowave::Error{marlowave::Error::Kind::invalidInput, token.error().description.toStdString()};
        return token.value().isEmpty() ? std::nullopt : std::optional<std::string>(token.value().toStdString());
    });
    wireRecorders();
    m_mainWindowVM.setRecordingSheets(&m_recordingSheets);
    m_recordingSheets.setLiveTexts(&m_liveTexts);
    connect(&m_liveTexts, &LiveTexts::captionsChanged, this, &QuillmarkApp::followCaptions);
    m_jobListVM.setDownloads(&m_transcribeJobDownloadingVM);
    m_jobListVM.setSheetPresenter(&m_sheetPresenter);
    connect(&m_mediaDevices, &QMediaDevices::audioInputsChanged, &m_settingsPages, &SettingsPages::microphonesChanged);
    connect(&m_mainWindowVM, &MainWindowVM::importRefused, &m_popupTextVM, &PopupTextVM::setText);
    connect(&m_mainWindowVM, &MainWindowVM::meetingRecordingRequested, this, [this](const QString& app) {
        m_meetingFlow.openMeetingRecording(app == QLatin1String("teams") ? MeetingRecordingFlow::MeetingApp::teams
                                                                         : MeetingRecordingFlow::MeetingApp::zoom);
    });
    connect(&m_mainWindowVM, &MainWindowVM::selectedCategoryChanged, this,
            [this] { m_jobListVM.setCategory(m_mainWindowVM.selectedCategory()); });
    connect(&m_statusBarController, &StatusBarController::openMainWindowRequested, this, [this] {
        // bringMainWindowToFront() returns false for a window that is missing or hidden;
        // showMainWindow() then loads or shows it.
        if (!bringMainWindowToFront())
            showMainWindow();
    });
    connect(&sharedModelContainer(), &ModelContext::secretWriteFailed, this, &QuillmarkApp::showSecretFailure);
    // Wherever a download was started (first-run sheet, settings), its failure is told in the toast too.
    for (EngineModelCatalogue* catalogue :
         std::initializer_list<EngineModelCatalogue*>{&m_sottovoxModelVM, &m_marlowaveModelVM, &m_whisperCppModelVM})
        connect(catalogue, &EngineModelCatalogue::downloadFailed, this,
                [this](const QString& name, const QString& message) { m_popupTextVM.setText(name + ": " + message); });
    fileUnfinishedRecordings();
}

// A recording cut off by a crash is kept up to its last fragment and becomes a job like any other.
void QuillmarkApp::fileUnfinishedRecordings()
{
    for (const UnfinishedRecordings::Entry& recording : UnfinishedRecordings::takeLeftovers()) {
        printLine("Recovered a recording that was cut off: " + recording.path);
        // The app name decides the kind: an entry with one is filed as an app recording, an entry
        // without one as a plain recording.
        RecordingJobs::add(m_transcribeJobListVM, m_systemSettingVM, recording.path,
                           recording.appName ? JobType::app_recording : JobType::recording, recording.appName, this);
    }
}

// Brings the captions window in line with LiveTexts. It runs on each captionsChanged, so an
// already open window is left alone and the closing path copes with having no window.
void QuillmarkApp::followCaptions()
{
    if (!m_liveTexts.captions()) {
        closeCaptions();
        return;
    }
    if (m_liveCaptions)
        return;
    exposeObjects();
    m_liveCaptions = load(QStringLiteral("LiveCaptionsWindow"));
    if (m_liveCaptions)
        connect(m_liveCaptions, &QWindow::visibleChanged, this, [this](bool visible) {
            // A window hidden by the user turns captions off in both live texts. closeCaptions()
            // disconnects first, so its own hide() does not come through here.
            if (!visible)
                for (LiveTranscriptVM* live : {&m_liveTexts.microphone(), &m_liveTexts.application()})
                    live->setCaptionsShown(false);
        });
}

// The captions go from inside their own window's signals (its close button, the window manager's
// close), so the window is only hidden here and deleted once those signals have returned.
void QuillmarkApp::closeCaptions()
{
    // Cleared first, so a nested call finds no window and returns.
    QQuickWindow* window = std::exchange(m_liveCaptions, nullptr);
    if (!window)
        return;
    disconnect(window, nullptr, this, nullptr);
    window->hide();
    window->deleteLater();
}

QuillmarkApp::~QuillmarkApp()
{
    // The views go before the objects they read; a window's last visibility signals must not reach
    // this half-destroyed object.
    for (QQuickWindow* window : {m_liveCaptions.data(), m_meetingRecorder.data(), m_mainWindow.data()})
        if (window)
            disconnect(window, nullptr, this, nullptr);
    delete m_liveCaptions;
    delete m_meetingRecorder;
    // delete accepts null, but releaseDrawnDialogs() reads the window's children and needs a real
    // one. It has to run before the delete, which would take the dialogs along.
    if (m_mainWindow)
        releaseDrawnDialogs(m_mainWindow);
    delete m_mainWindow;
}

AppUpdaterVM& QuillmarkApp::ensureUpdaterVM()
{
    if (!m_updaterVM) {
        m_updaterVM = std::make_unique<AppUpdaterVM>(m_scheduler, QCoreApplication::applicationVersion(), m_build);
    }
    return *m_updaterVM;
}

// Puts the objects under the names the views look them up by; renaming an entry breaks the views
// that use it. The context takes no ownership, so the objects keep their owners. Only the first
// call has an effect, which lets each window path call it before loading.
void QuillmarkApp::exposeObjects()
{
    if (std::exchange(m_didExposeObjects, true))
        return;
    QQmlContext* context = m_engine.rootContext();
    const std::pair<const char*, QObject*> objects[] = {
        {"popupTextVM", &m_popupTextVM},
        {"sottovoxModelVM", &m_sottovoxModelVM},
        {"marlowaveModelVM", &m_marlowaveModelVM},
        {"whisperCppModelVM", &m_whisperCppModelVM},
        {"appleModelVM", &m_appleModelVM},
        {"transcribeJobListVM", &m_transcribeJobListVM},
        {"transcribeJobQueueVM", &m_transcribeJobQueueVM},
        {"transcribeJobExportQueueVM", &m_transcribeJobExportQueueVM},
        {"transcribeJobDownloadingVM", &m_transcribeJobDownloadingVM},
        {"transcribeJobAutoDetectVM", &m_transcribeJobAutoDetectVM},
        {"systemSettingVM", &m_systemSettingVM},
        {"globalContextVM", &m_globalContextVM},
        {"updaterVM", &ensureUpdaterVM()},
        {"logStoreVM", &m_logStoreVM},
        {"languageDetectVM", &m_languageDetectVM},
        {"downloader", &m_downloader},
        {"onboardingGate", &m_onboardingGate},
        {"mainWindowVM", &m_mainWindowVM},
        {"sheetPresenter", &m_sheetPresenter},
        {"settingsPresenter", &m_settingsPresenter},
        {"jobListVM", &m_jobListVM},
        {"dashboardCardsVM", &m_dashboardCardsVM},
        {"jobRowActions", &m_jobRowActions},
        {"jobPages", &m_jobPages},
        {"librarySearch", &m_librarySearch},
        {"aiSettingsVM", &m_aiSettingsVM},
        {"recordingSheets", &m_recordingSheets},
        {"meetingRecordingVM", &m_meetingRecordingVM},
        {"liveTexts", &m_liveTexts},
        {"quillmarkApp", this},
    };
    for (const auto& [name, object] : objects)
        context->setContextProperty(QString::fromLatin1(name), object);
}

// Loads a view and returns its window, or null. The engine adds a root object only on success:
// going from one root to two returns the second, while staying at one means the load failed. A
// root that is no QQuickWindow also gives null.
QQuickWindow* QuillmarkApp::load(const QString& viewName)
{
    const int before = m_engine.rootObjects().size();
    m_engine.load(QmlSetup::viewUrl(viewName));
    const QList<QObject*> roots = m_engine.rootObjects();
    return roots.size() > before ? qobject_cast<QQuickWindow*>(roots.last()) : nullptr;
}

QQuickWindow* QuillmarkApp::showMainWindow()
{
    if (!m_mainWindow) {
        exposeObjects();
        m_mainWindow = load(QStringLiteral("MainWindow"));
        if (!m_mainWindow)
            return nullptr;
        // Connected before show(), so a change to visible made there reaches onMainWindowAppear().
        // Hiding and showing the window later runs it again.
        connect(m_mainWindow, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible)
                onMainWindowAppear();
        });
    }
    m_mainWindow->show();
    bringMainWindowToFront();
    return m_mainWindow;
}

// Carries out a launch request's files and sheet, which are dropped when the main window cannot be
// loaded. The request's dictate word is not handled here; dictate() takes such a word without
// showing the window.
void QuillmarkApp::open(const LaunchRequest& request)
{
    if (!showMainWindow())
        return;
    if (!request.files.isEmpty())
        m_mainWindowVM.importDroppedUrls(request.files);
    if (!request.sheet.isEmpty())
        m_mainWindowVM.showSheet(request.sheet);
}

// Runs a start, stop or toggle command. Before a real start it picks the model and remembers the
// target application. With dictation idle, toggle counts as a start; while it is active, toggle
// and even start skip the preparation, so a running session keeps its recognizer and target.
void QuillmarkApp::dictate(const QString& command)
{
    const bool starts = command == QLatin1String("start") || (command == QLatin1String("toggle") && !m_dictation.active());
    if (starts && !m_dictation.active()) {
        const QString modelID = DictationSettings::modelID();
        // The dictation setting wins; when it is empty, the general live model choice is used.
        const LiveModelChoice::Choice choice =
            m_liveModelChoice.choose(modelID.isEmpty() ? LiveModelChoice::chosenID() : modelID);
        if (!choice.factory) {
            printLine(QStringLiteral("Dictation cannot start: ") + choice.reason);
            m_popupTextVM.setText(choice.reason);
            return;
        }
        m_dictation.setRecognizer(choice.factory);
        // Noted at the start, since the focus may have moved by the time the text arrives and goes
        // into the history.
        m_dictationTarget = focusedApplicationName();
    }
    m_dictation.command(command);
}

bool QuillmarkApp::bringMainWindowToFront()
{
    if (!m_mainWindow || !m_mainWindow->isVisible())
        return false;
    m_mainWindow->raise();
    m_mainWindow->requestActivate();
    return true;
}

// Shows the main window or the meeting recorder and returns false for an unknown identifier or a
// failed load. The captions window is not opened this way; it follows LiveTexts.
bool QuillmarkApp::openWindow(const QString& identifier)
{
    if (identifier == QLatin1String(mainWindowId))
        return showMainWindow() != nullptr;
    if (identifier != QLatin1String(meetingRecorderId))
        return false;
    exposeObjects();
    if (!m_meetingRecorder)
        m_meetingRecorder = load(QStringLiteral("MeetingRecorderWindow"));
    if (!m_meetingRecorder)
        return false;
    m_meetingRecorder->show();
    m_meetingRecorder->raise();
    m_meetingRecorder->requestActivate();
    return true;
}

QQuickWindow* QuillmarkApp::window(const QString& identifier) const
{
    if (identifier == QLatin1String(mainWindowId))
        return m_mainWindow;
    if (identifier == QLatin1String(meetingRecorderId))
        return m_meetingRecorder;
    if (identifier == QLatin1String(liveCaptionsId))
        return m_liveCaptions;
    return nullptr;
}

// Runs whenever the main window turns visible, so its steps must bear repeating: log capture is
// guarded by a flag here, and the secret failure by one of its own.
void QuillmarkApp::onMainWindowAppear()
{
    if (!m_didWireLogCapture) {
        m_didWireLogCapture = true;
        m_appDelegate.setLogStoreVM(&m_logStoreVM);
    }
    m_appDelegate.setStatusBarController(&m_statusBarController);
    showSecretFailure();
    // The tray is set up once the appear handler has returned, after the queues have started.
    m_scheduler.schedule(std::chrono::milliseconds(0), [self = QPointer<QuillmarkApp>(this)] {
        if (self)
            self->setUpTray();
    });
    // Each start does nothing when its timer already runs.
    m_meetingDetector.startMeetingDetection();
    m_transcribeJobQueueVM.startQueueTimer();
    m_transcribeJobExportQueueVM.startExportTimer();
    m_transcribeJobDownloadingVM.startDownloadTimer();
    m_transcribeJobAutoDetectVM.startAutoDetectTimer();
    m_scheduler.schedule(updateCheckDelay, [self = QPointer<QuillmarkApp>(this)] {
        if (self)
            self->ensureUpdaterVM().checkInBackground();
    });
}

// Once per process, in the toast of a window the user can see; a failure from before the window
// existed waits for it.
void QuillmarkApp::showSecretFailure()
{
    const std::optional<QString> failure = sharedModelContainer().secretFailure();
    // The exchange stands last: || stops at the first true test, so the flag is set only when the
    // message is really shown. A failure met while the window is hidden stays pending for the next
    // appearance.
    if (!failure || !m_mainWindow || !m_mainWindow->isVisible() || std::exchange(m_didShowSecretFailure, true))
        return;
    m_popupTextVM.setText(*failure);
}


void QuillmarkApp::setUpTray()
{
    m_statusBarController.setupStatusBar(&m_systemSettingVM);
    reportRecording();
}

// Rebuilds the full recording state from its sources and passes it on, so callers need not say
// what changed. Without a selected app, the tray gets an empty name and the dashboard gets no
// bundle id.
void QuillmarkApp::reportRecording()
{
    const std::optional<AppItem>& app = m_appAudioRecordingVM.selectedApp();
    m_statusBarController.setRecordingStatus(
        {m_audioRecordingVM.isRecording(),
         RecordingStatus::AppAudio{m_appAudioRecordingState.isRecording(), app ? app->name : QString()},
         m_liveTexts.canShowCaptions(), m_dictation.active()});
    m_dashboardCardsVM.setMicRecording(m_audioRecordingVM.isRecording());
    m_dashboardCardsVM.setAppRecording(m_appAudioRecordingState.isRecording(),
                                       app ? std::optional(app->bundleId) : std::nullopt);
}

// Connects the sources of recording state to one shared report, and the tray's requests to their
// handlers. A new part of the status needs its own connection here, or the tray learns of it only
// at the next other change.
void QuillmarkApp::wireRecorders()
{
    const auto report = [this] { reportRecording(); };
    connect(&m_audioRecordingVM, &AudioRecordingVM::stateChanged, this, report);
    connect(&m_appAudioRecordingState, &AppAudioRecordingState::changed, this, report);
    connect(&m_appAudioRecordingVM, &AppAudioRecordingVM::selectedAppChanged, this, report);
    connect(&m_statusBarController, &StatusBarController::stopRecordingRequested, this,
            &QuillmarkApp::stopMicRecordingFromTray);
    connect(&m_statusBarController, &StatusBarController::stopAppRecordingRequested, this,
            &QuillmarkApp::stopAppRecordingFromTray);
    connect(&m_liveTexts, &LiveTexts::captionsChanged, this, report);
    connect(&m_dictation, &DictationController::activeChanged, this, report);
    wireDictation();
    connect(&m_statusBarController, &StatusBarController::showLiveCaptionsRequested, &m_liveTexts,
            &LiveTexts::showCaptions);
}

// Joins the tray, the shortcut and the dictation controller: commands go to dictate(), errors to
// the console and the toast, and finished text to the history.
void QuillmarkApp::wireDictation()
{
    connect(&m_statusBarController, &StatusBarController::dictationRequested, this,
            [this](bool start) { dictate(start ? QStringLiteral("start") : QStringLiteral("stop")); });
    connect(&m_dictationShortcut, &DictationShortcut::commanded, this, &QuillmarkApp::dictate);
    const auto tell = [this](const QString& message) {
        // An empty message means there is no error to tell, so a cleared one leaves the toast
        // alone.
        if (!message.isEmpty()) {
            printLine(message);
            m_popupTextVM.setText(message);
        }
    };
    connect(&m_dictation, &DictationController::errorMessageChanged, this, [this, tell] { tell(m_dictation.errorMessage()); });
    connect(&m_dictationShortcut, &DictationShortcut::errorMessageChanged, this,
            [this, tell] { tell(m_dictationShortcut.errorMessage()); });
    connect(&m_dictation, &DictationController::dictated, this, [this](const QString& text) {
        // Text of nothing but blanks is not kept; other text is stored untrimmed.
        if (!text.trimmed().isEmpty())
            m_dictationHistory.add({text, QDateTime::currentDateTime(), m_dictationTarget});
    });
    // Comes after the connections, so commands and errors it causes are not missed.
    m_dictationShortcut.followSettings();
}

// Stops the recorder and files the result. When the recording is still being finished, filing
// waits for the stopped signal; the single-shot connection is gone after that, so a later stop
// does not file through it again.
void QuillmarkApp::stopMicRecordingFromTray()
{
    m_audioRecordingVM.stopMicRecording();
    if (m_audioRecordingVM.isFinishing())
        connect(&m_audioRecordingVM, &AudioRecordingVM::stopped, this, &QuillmarkApp::fileMicRecording,
                Qt::SingleShotConnection);
    else
        fileMicRecording();
}

// Turns the finished microphone recording into a job and then resets the recorder. The path is
// copied out first, and an empty one means there is nothing to file.
void QuillmarkApp::fileMicRecording()
{
    const QString path = m_audioRecordingVM.audioPath();
    if (path.isEmpty())
        return;
    RecordingJobs::add(m_transcribeJobListVM, m_systemSettingVM, path, JobType::recording, std::nullopt, this);
    m_audioRecordingVM.resetMicRecording();
}

// Works as stopMicRecordingFromTray() does, but asks the shared recording state whether the
// recording is still being finished, while the stopped signal comes from the recorder.
void QuillmarkApp::stopAppRecordingFromTray()
{
    m_appAudioRecordingVM.stopAppAudioRecording();
    if (m_appAudioRecordingState.isFinishing())
        connect(&m_appAudioRecordingVM, &AppAudioRecordingVM::stopped, this, &QuillmarkApp::fileAppRecording,
                Qt::SingleShotConnection);
    else
        fileAppRecording();
}

void QuillmarkApp::fileAppRecording()
{
    const QString path = m_appAudioRecordingVM.recordedFilePath();
    if (path.isEmpty())
        return;
    const std::optional<AppItem>& app = m_appAudioRecordingVM.selectedApp();
    addAppRecordingJob(path, app ? std::optional<QString>(app->name) : std::nullopt);
}

void QuillmarkApp::addAppRecordingJob(const QString& path, const std::optional<QString>& appName)
{
    RecordingJobs::add(m_transcribeJobListVM, m_systemSettingVM, path, JobType::app_recording, appName, this);
    m_appAudioRecordingVM.clearAppAudioRecording();
}

// Gives the meeting flow its access to apps, windows, sheets and toast. The constructor calls this
// while members are still being built, so the lambdas only capture this and must not run before
// those members exist. They are matched by position, so their order has to follow the fields of
// Hooks.
MeetingRecordingFlow::Hooks QuillmarkApp::meetingHooks()
{
    return {
        [this] {
            m_appAudioRecordingVM.loadAvailableApps();
            return m_appAudioRecordingVM.availableApps();
        },
        [this] { openWindow(QString::fromLatin1(meetingRecorderId)); },
        [this] {
            // The window is closed but not deleted here, so openWindow() can show the same one
            // again.
            if (m_meetingRecorder)
                m_meetingRecorder->close();
        },
        [this] { m_recordingSheets.showAppRecordingStatusSheet(); },
        [this](const QString& text) { m_popupTextVM.setText(text); },
        [this](const QString& path, const QString& appName, bool queued) {
            m_recordingSheets.addAppRecordingJob(path, appName, false, queued);
        },
    };
}
