#pragma once

#include "app/AppDelegate.h"
#include "app/CatalogueDownloads.h"
#include "app/LaunchRequest.h"
#include "app/StatusBarController.h"
#include "capture/AppAudioRecordingState.h"
#include "capture/AppAudioRecordingVM.h"
#include "capture/AudioRecordingVM.h"
#include "capture/LsofMeetingProbe.h"
#include "capture/MeetingDetector.h"
#include "capture/MeetingRecordingFlow.h"
#include "capture/SoundServerInputs.h"
#include "dictation/DictationController.h"
#include "dictation/DictationHistory.h"
#include "dictation/DictationShortcut.h"
#include "engines/runners/AppleModelVM.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/Scheduler.h"
#include "model/SystemSettingVM.h"
#include "pipeline/TranscribeJobAutoDetectVM.h"
#include "pipeline/TranscribeJobDownloadingVM.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobQueueVM.h"
#include "pipeline/YouTubeDownloadYTDLPVM.h"
#include "platform/DesktopColorScheme.h"
#include "platform/DesktopTextScale.h"
#include "platform/IdleSleepInhibitor.h"
#include "processing/LanguageDetectVM.h"
#include "processing/TranscribeJobExportQueueVM.h"
#include "ui/shell/AppUpdaterVM.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/joblist/DashboardCardsVM.h"
#include "ui/joblist/JobListVM.h"
#include "ui/joblist/JobRowActions.h"
#include "ui/jobpage/JobPages.h"
#include "ui/joblist/LibrarySearchVM.h"
#include "ui/shell/LogStoreVM.h"
#include "ui/shell/MainWindowVM.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SettingsPresenter.h"
#include "ui/shell/PopupTextVM.h"
#include "ui/shell/SheetPresenter.h"
#include "ui/settings/AISettingsVM.h"
#include "ui/recording/MeetingRecordingVM.h"
#include "ui/recording/LiveModelChoice.h"
#include "ui/recording/LiveTexts.h"
#include "ui/recording/RecordingSheets.h"

#include <QMediaDevices>
#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QString>

#include <memory>

class QQuickWindow;

// The root of ownership: makes every long-lived object once, in a fixed order, and keeps it until the
// process ends; declares the main window ("main-window") and the meeting-recorder window
// ("meeting-recorder-widget"); and runs the launch steps each time the main window is shown.
class QuillmarkApp : public QObject {
    Q_OBJECT

public:
    static constexpr const char* mainWindowId = "main-window";
    static constexpr const char* meetingRecorderId = "meeting-recorder-widget";
    static constexpr const char* liveCaptionsId = "live-captions-window";
    static constexpr std::chrono::milliseconds updateCheckDelay{1000};

    // build is the build number the update checker reports next to the version.
    QuillmarkApp(Scheduler& scheduler, bool trayAvailable, const QString& build, QObject* parent = nullptr);
    ~QuillmarkApp() override;

    // Builds the main window on first use, shows it and brings it to the front.
    QQuickWindow* showMainWindow();
    // Shows the main window, imports the launch's files as dropped files are, then opens its sheet.
    void open(const LaunchRequest& request);
    // The tray item, its menu showing the recorders and dictation as they are.
    void setUpTray();
    // A dictation command ("start", "stop" or "toggle") from the tray or a launch; the window stays as it is.
    void dictate(const QString& command);
    // Brings an existing main window forward; false when there is none.
    Q_INVOKABLE bool bringMainWindowToFront();
    // Opens a declared window by its identifier, or brings it forward; false for unknown identifiers.
    Q_INVOKABLE bool openWindow(const QString& identifier);
    QQuickWindow* window(const QString& identifier) const;

    // The launch steps; they run on every appearance of the main window.
    void onMainWindowAppear();

    AppDelegate& appDelegate() { return m_appDelegate; }
    AppUpdaterVM* updaterVM() const { return m_updaterVM.get(); }
    LogStoreVM& logStoreVM() { return m_logStoreVM; }
    SystemSettingVM& systemSettingVM() { return m_systemSettingVM; }
    SottovoxModelVM& sottovoxModelVM() { return m_sottovoxModelVM; }
    MarlowaveModelVM& marlowaveModelVM() { return m_marlowaveModelVM; }
    OnboardingGate& onboardingGate() { return m_onboardingGate; }
    StatusBarController& statusBarController() { return m_statusBarController; }
    TranscribeJobListVM& transcribeJobListVM() { return m_transcribeJobListVM; }
    TranscribeJobQueueVM& transcribeJobQueueVM() { return m_transcribeJobQueueVM; }
    TranscribeJobExportQueueVM& transcribeJobExportQueueVM() { return m_transcribeJobExportQueueVM; }
    TranscribeJobDownloadingVM& transcribeJobDownloadingVM() { return m_transcribeJobDownloadingVM; }
    TranscribeJobAutoDetectVM& transcribeJobAutoDetectVM() { return m_transcribeJobAutoDetectVM; }
    MainWindowVM& mainWindowVM() { return m_mainWindowVM; }
    PopupTextVM& popupTextVM() { return m_popupTextVM; }
    SheetPresenter& sheetPresenter() { return m_sheetPresenter; }
    SettingsPresenter& settingsPresenter() { return m_settingsPresenter; }
    GlobalContextVM& globalContextVM() { return m_globalContextVM; }
    WhisperCppModelVM& whisperCppModelVM() { return m_whisperCppModelVM; }
    AppAudioRecordingState& appAudioRecordingState() { return m_appAudioRecordingState; }
    AppAudioRecordingVM& appAudioRecordingVM() { return m_appAudioRecordingVM; }
    AudioRecordingVM& audioRecordingVM() { return m_audioRecordingVM; }
    MeetingDetector& meetingDetector() { return m_meetingDetector; }
    JobListVM& jobListVM() { return m_jobListVM; }
    LibrarySearchVM& librarySearchVM() { return m_librarySearch; }
    DashboardCardsVM& dashboardCardsVM() { return m_dashboardCardsVM; }
    RecordingSheets& recordingSheets() { return m_recordingSheets; }
    MeetingRecordingVM& meetingRecordingVM() { return m_meetingRecordingVM; }
    LiveTexts& liveTexts() { return m_liveTexts; }
    DictationController& dictationController() { return m_dictation; }

private:
    AppUpdaterVM& ensureUpdaterVM();
    QQuickWindow* load(const QString& viewName);
    void exposeObjects();
    void showSecretFailure();
    void wireRecorders();
    void wireDictation();
    void reportRecording();
    void stopMicRecordingFromTray();
    void stopAppRecordingFromTray();
    // A stopped recording becomes a job once its file holds the last words.
    void fileMicRecording();
    void fileAppRecording();
    void addAppRecordingJob(const QString& path, const std::optional<QString>& appName);
    MeetingRecordingFlow::Hooks meetingHooks();
    void fileUnfinishedRecordings();
    // Opens the captions window while a live text asks for it and closes it when none does.
    void followCaptions();
    void closeCaptions();

    Scheduler& m_scheduler;
    QString m_build;
    // Declared in creation order; members are made top to bottom.
    AppDelegate m_appDelegate;
    std::unique_ptr<AppUpdaterVM> m_updaterVM;
    LogStoreVM m_logStoreVM;
    LanguageDetectVM m_languageDetectVM;
    PopupTextVM m_popupTextVM;
    SottovoxModelVM m_sottovoxModelVM;
    MarlowaveModelVM m_marlowaveModelVM;
    SystemSettingVM m_systemSettingVM;
    DesktopColorScheme m_desktopColorScheme;
    DesktopTextScale m_desktopTextScale;
    GlobalContextVM m_globalContextVM;
    WhisperCppModelVM m_whisperCppModelVM;
    AppleModelVM m_appleModelVM;
    TranscribeJobListVM m_transcribeJobListVM;
    // Each queue keeps the system awake on its own while it has work.
    IdleSleepInhibitor m_queueInhibitor;
    IdleSleepInhibitor m_exportInhibitor;
    IdleSleepInhibitor m_downloadInhibitor;
    TranscribeJobQueueVM m_transcribeJobQueueVM;
    TranscribeJobExportQueueVM m_transcribeJobExportQueueVM;
    TranscribeJobDownloadingVM m_transcribeJobDownloadingVM;
    TranscribeJobAutoDetectVM m_transcribeJobAutoDetectVM;
    YouTubeDownloadYTDLPVM m_downloader;
    // The recorders' microphones, as the sound server lists them at each look.
    SoundServerInputs m_microphones;
    AppAudioRecordingState m_appAudioRecordingState;
    AppAudioRecordingVM m_appAudioRecordingVM;
    AudioRecordingVM m_audioRecordingVM;
    MeetingDetector m_meetingDetector;
    LsofMeetingProbe m_meetingCalls;
    StatusBarController m_statusBarController;
    CatalogueDownloads m_catalogueDownloads;
    OnboardingGate m_onboardingGate;
    SheetPresenter m_sheetPresenter;
    QMediaDevices m_mediaDevices;
    DictationShortcut m_dictationShortcut;
    DictationHistory m_dictationHistory;
    SettingsPages m_settingsPages;
    SettingsPresenter m_settingsPresenter;
    MainWindowVM m_mainWindowVM;
    JobListVM m_jobListVM;
    JobRowActions m_jobRowActions;
    DashboardCardsVM m_dashboardCardsVM;
    JobPages m_jobPages;
    LibrarySearchVM m_librarySearch;
    AISettingsVM m_aiSettingsVM;
    MeetingRecordingFlow m_meetingFlow;
    RecordingSheets m_recordingSheets;
    MeetingRecordingVM m_meetingRecordingVM;
    LiveModelChoice m_liveModelChoice;
    LiveTexts m_liveTexts;
    DictationController m_dictation;
    // The application that had the focus as the current dictation started.
    QString m_dictationTarget;

    bool m_didExposeObjects = false;
    bool m_didWireLogCapture = false;
    bool m_didShowSecretFailure = false;
    QQmlApplicationEngine m_engine;
    QPointer<QQuickWindow> m_mainWindow;
    QPointer<QQuickWindow> m_meetingRecorder;
    QPointer<QQuickWindow> m_liveCaptions;
};
