// Renders the main window in a named state over a store of sample jobs made at run time, in a
// throwaway home, and saves a picture of it:
//   main_window_shot STATE OUT.png
// With --hold or --fit in place of OUT.png it saves nothing (ShotSupport::hold, FitCheck).
// scripts/screenshot runs it under a virtual X server; the states are listed by usage().
#include "../../ui/support/ShotScheme.h"
#include "../../ui/support/ShotSupport.h"
#include "MeetingClient.h"
#include "PulseServer.h"

#include "app/QuillmarkApp.h"
#include "dictation/DictationHistory.h"
#include "dictation/DictationSettings.h"
#include "dictation/X11KeyGrab.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "engines/whispercpp/WhisperCppDownloadSource.h"
#include "engines/whispercpp/WhisperCppModelVM.h"
#include "ui/recording/AppAudioRecordingSheetVM.h"
#include "ui/recording/RecordingSheetVM.h"
#include "model/BatchType.h"
#include "model/DefaultSpeaker.h"
#include "model/HubAccessToken.h"
#include "model/SecretFileStore.h"
#include "model/ModelContext.h"
#include "model/SharedModelContainer.h"
#include "model/SegmentSpeaker.h"
#include "model/SottovoxModel.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "ui/intake/BulkTranscribeCreateSheetVM.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>

#include <xcb/xcb.h>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>


namespace {

const char* const states[] = {"dashboard", "batch-expanded", "no-jobs", "library-search", "library-search-spread", "edit-mode", "drop-overlay", "bulk-sheet",
                              "url-sheet", "settings-general", "settings-transcription", "settings-platform-language",
                              "settings-sottovox",
                              "settings-parakeet", "settings-whispercpp", "settings-downloading", "settings-speakers",
                              "settings-translation", "settings-deepl", "settings-recordings", "settings-youtube", "settings-subtitles",
                              "settings-dictation", "settings-dictation-taken",
                              "settings-over-url-sheet", "settings-log", "recording-sheet", "app-picker", "app-picker-empty",
                              "app-recording-sheet", "meeting-recorder", "live-captions", "onboarding", "onboarding-downloads",
                              "settings-sottovox-rows", "settings-parakeet-rows", "settings-whispercpp-rows",
                              "settings-devices", "job-page"};

// The settings states: the tab each opens on.
const std::pair<const char*, SettingsTab> settingsStates[] = {
    {"settings-general", SettingsTab::general},
    {"settings-transcription", SettingsTab::transcribe},
    {"settings-platform-language", SettingsTab::transcribe},
    {"settings-sottovox", SettingsTab::transcription},
    {"settings-parakeet", SettingsTab::marlowaveModel},
    {"settings-whispercpp", SettingsTab::whisperCppModel},
    {"settings-downloading", SettingsTab::whisperCppModel},
    {"settings-sottovox-rows", SettingsTab::transcription},
    {"settings-parakeet-rows", SettingsTab::marlowaveModel},
    {"settings-whispercpp-rows", SettingsTab::whisperCppModel},
    {"settings-devices", SettingsTab::whisperCppModel},
    {"settings-speakers", SettingsTab::speakerPreset},
    {"settings-translation", SettingsTab::translation},
    {"settings-deepl", SettingsTab::translation},
    {"settings-recordings", SettingsTab::meetings},
    {"settings-youtube", SettingsTab::youtube},
    {"settings-subtitles", SettingsTab::subtitles},
    {"settings-dictation", SettingsTab::dictation},
    {"settings-dictation-taken", SettingsTab::dictation},
    {"settings-over-url-sheet", SettingsTab::youtube},
    {"settings-log", SettingsTab::about},
};
const QString folderBatchId = QStringLiteral("20260110093000");

int usage()
{
    std::fputs("usage: main_window_shot STATE OUT.png|--hold\nstates:", stderr);
    for (const char* state : states)
        std::fprintf(stderr, " %s", state);
    std::fputs("\n", stderr);
    return 2;
}

TranscribeJob* addJob(ModelContext& context, JobType type, const QString& title, JobStatus status,
                      const QDateTime& created)
{
    auto* job = new TranscribeJob(type, title, "", "/media/" + title);
    job->setJobStatus(status);
    job->setDateCreated(created);
    context.insert(job);
    return job;
}

TranscribeJob* addBatch(ModelContext& context, const QString& id, const QDateTime& created)
{
    TranscribeJob* batch = addJob(context, JobType::bulk_export, "Bulk Export - " + id, JobStatus::pending, created);
    batch->setIsBatchVirtualJob(true);
    batch->setBatchId(id);
    batch->setAutoExport(true);
    return batch;
}

// Lines of a transcript, each with its speaker (empty for none), one every six seconds.
void addTranscript(TranscribeJob& job, const QList<QPair<QString, QString>>& lines)
{
    QHash<QString, SegmentSpeaker*> speakers;
    for (int index = 0; index < lines.size(); ++index) {
        const auto& [speaker, text] = lines[index];
        auto* segment = new TranscribeSegment(text, &job, 6.0f * index, 6.0f * index + 5, 5, index);
        if (speaker.isEmpty())
            continue;
        if (!speakers.contains(speaker)) {
            speakers.insert(speaker, new SegmentSpeaker(speaker, speakers.size(), std::nullopt));
            job.appendSpeaker(speakers.value(speaker));
        }
        segment->setSpeaker(speakers.value(speaker));
    }
}

// Field notes whose title and speaker hold markup, which a picture shows as the characters typed.
void addMarkedUpJob(ModelContext& context, const QDateTime& created)
{
    TranscribeJob* notes = addJob(context, JobType::audio, "<b>Bold</b> <i>field</i> notes", JobStatus::completed, created);
    notes->setModel("ggml-base.en");
    addTranscript(*notes, {{"<u>Ann</u>", "The archive keeps the station's logbooks."},
                           {"<u>Ann</u>", "Nobody has opened them since then."},
                           {"<u>Ann</u>", "The garage it started in is a bakery now."}});
}

void fillStore(ModelContext& context, const QString& state)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime today(now.date(), QTime(9, 40));
    const QDateTime yesterday = today.addDays(-1);
    const QDateTime earlier = today.addDays(-4);

    TranscribeJob* interview = addJob(context, JobType::audio, "Interview with Dana Whitfield.m4a", JobStatus::completed, today.addSecs(3600));
    interview->setDuration(754);
    interview->setLanguage("en");
    interview->setModel("ggml-base.en");
    interview->setDesc("A conversation about community radio, archives and the first broadcasts.");
    TranscribeJob* lecture = addJob(context, JobType::youtube, "Lecture 4 - Signals and Systems", JobStatus::running, today.addSecs(1800));
    lecture->setDuration(3725);
    lecture->setModel("ggml-small");
    lecture->setDesc("Week 4: how a broadcast reaches a receiver, and what the noise does to it.");
    addTranscript(*interview, {{"Host", "Welcome back. Today I'm talking with Dana Whitfield about community radio."},
                               {"Dana", "Our first broadcast went out from a garage, on a transmitter we built ourselves."},
                               {"Host", "And people could really hear it across town?"},
                               {"Dana", "We kept every broadcast on tape, and the archive now fills two rooms."}});
    addTranscript(*lecture, {{"", "A broadcast signal is a carrier modulated by the message."},
                             {"", "Next week we look at how a receiver filters the noise out of a broadcast."}});

    TranscribeJob* folder = addBatch(context, folderBatchId, today);
    folder->setBatchType(BatchType::folder);
    folder->setBatchSourceFolderUrlStr(QDir::homePath() + "/Music/Interviews");
    folder->setAutoDetectNewFiles(true);
    folder->setAutoExportToSourcePath(true);
    folder->setAutoExportFormat("Text,SRT");
    const JobStatus memberStatuses[] = {JobStatus::completed, JobStatus::completed, JobStatus::running, JobStatus::queued};
    for (int i = 0; i < 4; ++i) {
        TranscribeJob* member = addJob(context, JobType::audio, QStringLiteral("episode-%1.mp3").arg(i + 1),
                                       memberStatuses[i], today.addSecs(60 * (i + 1)));
        member->setBatchId(folderBatchId);
        member->setDuration(1500 + 97 * i);
    }

    addJob(context, JobType::recording, "Recording 2026-01-14 16-02.m4a", JobStatus::pending, yesterday.addSecs(6 * 3600));
    TranscribeJob* call = addJob(context, JobType::app_recording, "Team call.m4a", JobStatus::failed, yesterday);
    call->setAppName("Firefox");

    TranscribeJob* files = addBatch(context, "20260111120000", earlier);
    files->setBatchType(BatchType::files);
    files->setAutoExportToSourcePath(false);
    files->setAutoExportFolderUrlStr(QDir::homePath() + "/Documents/Transcripts");
    files->setAutoExportFormat("PDF");
    for (int i = 0; i < 2; ++i) {
        TranscribeJob* member = addJob(context, JobType::video, QStringLiteral("keynote-part-%1.mp4").arg(i + 1),
                                       JobStatus::completed, earlier.addSecs(30 * (i + 1)));
        member->setBatchId("20260111120000");
    }
    addJob(context, JobType::video, "Product demo.mov", JobStatus::completed, earlier.addSecs(-3600))->setDuration(212);
    if (state == "library-search-spread")
        addMarkedUpJob(context, yesterday.addSecs(3 * 3600));
    context.insert(new DefaultSpeaker("Host", QString("#1E6FD9"), true));
    context.insert(new DefaultSpeaker("Guest", QString("#E0832A"), true));
    context.save();
}

// The recording states play sound into a private sound server: speech into its sink, as named players,
// and a microphone that hears that sink (desktops list no monitor as a microphone). With nothing
// playing, the picker says so; the meeting recorder opens on a call of a client named like Zoom's,
// found by the real lsof.
bool isRecordingState(const QString& state)
{
    return state == "recording-sheet" || state == "app-picker" || state == "app-picker-empty"
        || state == "app-recording-sheet" || state == "meeting-recorder" || state == "live-captions";
}

// About two minutes of speech: the players must still play when a busy machine gets to recording them,
// which may be well after they started.
QString writeSpeech(const QString& folder)
{
    const QString speech = folder + "/speech.wav";
    const QString paragraph = "Good morning everyone, thanks for joining. Let us start with the quarterly numbers, then "
                              "the road map, and leave some time for questions at the end. First, sales grew in every "
                              "region this quarter, and the new team in the north did especially well. Second, the "
                              "road map: two releases this spring. ";
    QProcess::execute("flite", {"-t", paragraph.repeated(8), "-o", speech});
    return speech;
}

// Desktop entries for three of the players, with icons of their own; VLC has none, so its tile shows the
// generic application icon.
void installPlayerEntries(const QString& dataHome)
{
    const struct {
        const char* file;
        const char* name;
        const char* icon;
        const char* colour;
    } players[] = {{"firefox", "Firefox", "firefox", "#e66000"}, {"spotify", "Spotify", "spotify-client", "#1db954"},
                   {"Zoom", "Zoom", "Zoom", "#2d8cff"}};
    const QString icons = dataHome + "/icons/hicolor/scalable/apps/";
    QDir().mkpath(icons);
    QDir().mkpath(dataHome + "/applications");
    for (const auto& player : players) {
        QFile entry(dataHome + "/applications/" + player.file + ".desktop");
        QFile icon(icons + player.icon + ".svg");
        if (!entry.open(QIODevice::WriteOnly) || !icon.open(QIODevice::WriteOnly))
            qFatal("cannot write the entry of %s", player.name);
        entry.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + player.name + "\nIcon=" + player.icon
                    + "\nExec=" + player.file + "\n");
        icon.write(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\"><rect x=\"4\" y=\"4\" "
                              "width=\"56\" height=\"56\" rx=\"14\" fill=\"") + player.colour
                   + "\"/><text x=\"32\" y=\"44\" font-size=\"32\" font-family=\"sans-serif\" "
                     "font-weight=\"bold\" text-anchor=\"middle\" fill=\"white\">" + QByteArray(player.name).left(1)
                   + "</text></svg>");
    }
}

// One player, so the live text hears one voice; four for the picker.
std::vector<std::unique_ptr<QProcess>> playSound(const PulseServer& server, const QString& folder, int count)
{
    const QString speech = writeSpeech(folder);
    std::vector<std::unique_ptr<QProcess>> players;
    for (const char* name : {"Firefox", "Spotify", "VLC media player", "zoom"})
        if (int(players.size()) < count)
            players.push_back(server.play(speech, QString::fromLatin1(name)));
    QProcess::execute("pactl", {"load-module", "module-remap-source", "master=scrivora_sink.monitor",
                                "source_name=scrivora_mic", "source_properties=device.description=Built-in_Microphone"});
    QProcess::execute("pactl", {"set-default-source", "scrivora_mic"});
    return players;
}

void applyRecordingState(QuillmarkApp& app, const QString& state)
{
    if (state == "recording-sheet" || state == "live-captions") {
        app.mainWindowVM().showSheet("recording");
        auto* sheet = qobject_cast<RecordingSheetVM*>(app.recordingSheets().recordingSheet());
        sheet->setSelectedMicID("scrivora_mic");
        sheet->record();
        return;
    }
    if (state == "meeting-recorder")
        return;
    app.mainWindowVM().showSheet("appRecording");
    if (state == "app-picker-empty")
        return;
    auto* picker = qobject_cast<AppAudioRecordingSheetVM*>(app.recordingSheets().appPickerSheet());
    for (int i = 0; i < 50 && picker->filteredApps().size() < 4; ++i) {
        QThread::msleep(100);
        picker->refresh();
    }
    const QVariantList apps = picker->filteredApps();
    if (apps.isEmpty())
        qFatal("no playing application was listed");
    picker->choose(apps.first().toMap().value("id").toString());
    if (state == "app-picker")
        return;
    picker->select();
    QTimer::singleShot(500, &app, [&app] {
        if (QObject* sheet = app.recordingSheets().appStatusSheet())
            QMetaObject::invokeMethod(sheet, "recordOrStop");
    });
}

// A recording sheet is pictured once it has run two seconds, its waveform has filled and its live text
// has committed a few words; the captions window once it shows them too.
bool recordingShown(QuillmarkApp& app, const QString& state)
{
    const bool application = state == "app-recording-sheet";
    QObject* sheet = application ? app.recordingSheets().appStatusSheet() : app.recordingSheets().recordingSheet();
    if (state != "recording-sheet" && state != "live-captions" && !application)
        return true;
    const LiveTranscriptVM& live = application ? app.liveTexts().application() : app.liveTexts().microphone();
    const bool wordsShown = !live.enabled() || live.committedText().count(' ') >= 8;
    if (state == "live-captions" && wordsShown && live.isRunning())
        app.liveTexts().showCaptions();
    return sheet && sheet->property("levelCount").toInt() >= 60
        && sheet->property("timerText").toString() >= QLatin1String("00:00:02") && wordsShown
        && (state != "live-captions" || app.window(QuillmarkApp::liveCaptionsId));
}

// The "-rows" and "onboarding-downloads" states: a row whose download finished (its bar left full, as
// a catalogue may leave it) and one whose download failed for real, against a port nothing listens on.
bool isDownloadRowsState(const QString& state)
{
    return state.endsWith("-rows") || state == "onboarding-downloads";
}

SottovoxModel* listedRow(const EngineModelCatalogue& catalogue, const QString& id)
{
    for (SottovoxModel* row : catalogue.models())
        if (row->id() == id)
            return row;
    qFatal("no row %s is listed", qPrintable(id));
}

// Scrolls the page that shows the item with this objectName so that the item is near its top.
void scrollTo(QQuickWindow& window, const QString& objectName)
{
    QQuickItem* target = nullptr;
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty() && !target) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == objectName && item->isVisible())
            target = item;
        pending += item->childItems();
    }
    for (QQuickItem* flick = target ? target->parentItem() : nullptr; flick; flick = flick->parentItem()) {
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        if (flick->metaObject()->indexOfProperty("contentY") < 0 || !content)
            continue;
        flick->setProperty("contentY", target->mapToItem(content, QPointF(0, 0)).y() - 40);
        return;
    }
}

// Set once the rows' downloads have been started.
bool downloadRowsStarted = false;

void showDownloadRows(QuillmarkApp& app, const QString& state)
{
    downloadRowsStarted = true;
    const auto finish = [&state](SottovoxModel* row) {
        row->setIsDownloaded(true);
        if (state == "onboarding-downloads")
            row->setProgress(1.0);
    };
    if (state == "settings-sottovox-rows") {
        finish(listedRow(app.sottovoxModelVM(), "large_v2"));
        app.sottovoxModelVM().downloadModel(listedRow(app.sottovoxModelVM(), "large_v3"));
    } else if (state == "settings-parakeet-rows") {
        app.marlowaveModelVM().downloadModel(listedRow(app.marlowaveModelVM(), "Marlowave_v3"));
    } else if (state == "settings-whispercpp-rows") {
        finish(listedRow(app.whisperCppModelVM(), "whisper_cpp_distil_large_v3"));
        app.whisperCppModelVM().downloadModel(listedRow(app.whisperCppModelVM(), "whisper_cpp_large_v3"));
    } else if (state == "onboarding-downloads") {
        finish(listedRow(app.sottovoxModelVM(), "tiny"));
        app.whisperCppModelVM().downloadModel(listedRow(app.whisperCppModelVM(), "whisper_cpp_large_v3"));
    }
}

// A failed download is pictured once its retries have given up and the row shows why.
bool downloadsSettled(QuillmarkApp& app, const QString& state)
{
    if (!isDownloadRowsState(state))
        return true;
    if (!downloadRowsStarted)
        return false;
    for (const EngineModelCatalogue* catalogue : {static_cast<const EngineModelCatalogue*>(&app.sottovoxModelVM()),
                                                  static_cast<const EngineModelCatalogue*>(&app.marlowaveModelVM()),
                                                  static_cast<const EngineModelCatalogue*>(&app.whisperCppModelVM())})
        for (const SottovoxModel* row : catalogue->models())
            if (row->isDownloading())
                return false;
    return true;
}

void applyState(QuillmarkApp& app, const QString& state)
{
    if (isRecordingState(state))
        applyRecordingState(app, state);
    if (state == "batch-expanded")
        app.jobListVM().toggleBatch(folderBatchId);
    else if (state == "no-jobs")
        app.jobListVM().setSearchText("no job has this title");
    else if (state == "library-search") {
        app.mainWindowVM().setSelectedCategory("files");
        app.jobListVM().setSearchText("broadcast");
        app.librarySearchVM().setText("broadcast");
    } else if (state == "library-search-spread") {
        app.jobListVM().setSearchText("garage archive");
        app.librarySearchVM().setText("garage archive");
    }
    else if (state == "job-page")
        app.mainWindowVM().openJob(app.jobListVM().listed().at(0));
    else if (state == "edit-mode") {
        app.jobListVM().setIsSelectionEnabled(true);
        const QList<TranscribeJob*> listed = app.jobListVM().listed();
        app.jobListVM().setSelected(listed.at(0)->id(), true);
        app.jobListVM().setSelected(listed.at(1)->id(), true);
    } else if (state == "drop-overlay")
        app.mainWindowVM().setIsDropTarget(true);
    else if (state == "bulk-sheet") {
        app.mainWindowVM().showSheet("bulk");
        auto* sheet = qobject_cast<BulkTranscribeCreateSheetVM*>(app.mainWindowVM().bulkSheet());
        const QString folder = QDir::homePath() + "/Music/Lectures";
        for (const char* name : {"week-01.mp3", "week-02.mp3", "guest/keynote.mp4", "notes.txt"}) {
            QDir().mkpath(QFileInfo(folder + "/" + name).path());
            QFile file(folder + "/" + name);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", name);
        }
        sheet->handleSourceImport({QUrl::fromLocalFile(folder)});
        sheet->setExportFormat(4, true);
    } else if (state == "url-sheet" || state == "settings-over-url-sheet")
        app.mainWindowVM().showSheet("youtube");
    if (state == "settings-deepl") {
        app.systemSettingVM().setTranslateEngine(TranslateEngine::deepL);
        app.systemSettingVM().setDeepLAPIKey("sample-key");
    }
    // The platform row as the default model, with a stored language it does not offer.
    if (state == "settings-platform-language") {
        app.systemSettingVM().setDefaultModelID(QStringLiteral("apple_on_device"));
        app.systemSettingVM().setDefaultLangugageId(QStringLiteral("auto"));
    }
    if (state == "settings-recordings") {
        app.systemSettingVM().setAutoTranscribeAfterRecording(true);
        app.systemSettingVM().setAutoExportAfterMeetingTranscribe(true);
    }
    for (const auto& [name, tab] : settingsStates)
        if (state == name)
            app.settingsPresenter().openSettings(tab);
    // The first-run sheet opens only while nothing is on disk, so its rows change once it shows.
    if (isDownloadRowsState(state))
        QTimer::singleShot(state == "onboarding-downloads" ? OnboardingGate::checkDelay + std::chrono::milliseconds(500)
                                                           : std::chrono::milliseconds(300),
                           &app, [&app, state] { showDownloadRows(app, state); });
    // The finished, failed and unavailable rows sit together halfway down the Sottovox list.
    if (state == "settings-sottovox-rows")
        QTimer::singleShot(800, &app, [&app] {
            if (QQuickWindow* window = app.window(QuillmarkApp::mainWindowId))
                scrollTo(*window, QStringLiteral("model-row-large_v2"));
        });
}

// A row part-way through its download, once the catalogue has listed it (again, should the catalogue
// list its rows anew); nothing is fetched.
bool downloadingShown(QuillmarkApp& app)
{
    SottovoxModel* row = app.whisperCppModelVM().models().value(1);
    if (!row)
        return false;
    if (row->isDownloading())
        return true;
    row->setIsDownloading(true);
    row->setProgress(0.42);
    return false;
}

// The About page's log viewer, opened once the page is there.
bool logViewerShown(QuillmarkApp& app)
{
    QQuickWindow* window = app.window(QuillmarkApp::mainWindowId);
    QObject* viewer = window ? window->findChild<QObject*>(QStringLiteral("about-log-sheet")) : nullptr;
    if (!viewer)
        return false;
    if (!viewer->property("visible").toBool())
        QMetaObject::invokeMethod(viewer, "open");
    return viewer->property("visible").toBool();
}

// The whisper.cpp page once the search for graphics devices has listed Mesa's software device.
bool devicesShown(QuillmarkApp& app)
{
    QQuickWindow* window = app.window(QuillmarkApp::mainWindowId);
    QList<QQuickItem*> pending{window ? window->contentItem() : nullptr};
    while (!pending.isEmpty() && pending.first()) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName().startsWith(QStringLiteral("graphics-device-llvmpipe")) && item->isVisible())
            return true;
        pending += item->childItems();
    }
    return false;
}

// Whether the window shows what the state names: its sheet open, its rows in place, its list filtered.
bool stateShown(QuillmarkApp& app, const QString& state)
{
    if (state == "settings-devices" && !devicesShown(app))
        return false;
    if (state == "settings-log" && !logViewerShown(app))
        return false;
    if (state == "settings-downloading" && !downloadingShown(app))
        return false;
    if (state == "no-jobs")
        return app.jobListVM().isEmpty();
    if (state == "library-search" || state == "library-search-spread")
        return app.librarySearchVM().hasResults()
            && !app.librarySearchVM().results()->data(app.librarySearchVM().results()->index(0),
                                                       LibraryResultModel::countRole).toString().isEmpty();
    if (state.startsWith("onboarding"))
        return app.onboardingGate().showOnboarding();
    const bool sheetState = state.startsWith("settings-") || state == "bulk-sheet"
        || state == "url-sheet" || state == "recording-sheet" || state == "live-captions" || state.startsWith("app-");
    return !sheetState || app.sheetPresenter().rowCount() > 0;
}

// The Dictation page with a shortcut chosen and three recent dictations; "taken": another client holds the key.
std::unique_ptr<X11KeyGrab> prepareDictation(const QString& state)
{
    DictationSettings::setShortcut(QStringLiteral("Ctrl+Alt+D"));
    DictationHistory history;
    const QDateTime morning(QDate(2026, 12, 18), QTime(9, 12));
    history.add({QStringLiteral("Thanks for the notes. I will send the figures by Friday."), morning, QStringLiteral("Thunderbird")});
    history.add({QStringLiteral("Meet at the station at ten?"), morning.addSecs(600), QStringLiteral("Signal")});
    history.add({QStringLiteral("The second draft keeps the opening paragraph and cuts the rest."), morning.addSecs(1500),
                 QStringLiteral("Gedit")});
    if (state != "settings-dictation-taken")
        return nullptr;
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    auto grab = std::make_unique<X11KeyGrab>(other, xcb_setup_roots_iterator(xcb_get_setup(other)).data->root);
    if (grab->grab(ShortcutKey::fromSequence(QStringLiteral("Ctrl+Alt+D")).value()))
        qFatal("the other client could not take the key");
    return grab;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::find_if(std::begin(states), std::end(states), [&](const char* s) { return QByteArray(s) == argv[1]; }) == std::end(states))
        return usage();
    QTemporaryDir home;
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.path().toUtf8() + (QByteArray(variable) == "HOME" ? "" : "/" + QByteArray(variable)));

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scrivora"));
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    const QString state = QString::fromLocal8Bit(argv[1]);
    // The first-run sheet opens by itself on a start that never finished onboarding.
    QSettings().setValue(OnboardingGate::completedKey, !state.startsWith("onboarding"));
    // The tests' way of choosing Mesa's software device, which a machine without a graphics card lists.
    if (state == "settings-devices")
        qputenv("SCRIVORA_VULKAN_DEVICE", "llvmpipe");
    if (isDownloadRowsState(state))
        for (const char* variable : {WhisperCppDownloadSource::baseUrlVariable, "REGISTRY_URL"})
            qputenv(variable, "http://127.0.0.1:9");
    fillStore(sharedModelContainer(), state);
    // The hub token lives in a file of the throwaway home: a picture never waits on the desktop's keyring.
    HubAccessToken::setStoreFactory([path = home.path() + "/secrets.json"]() -> Result<std::shared_ptr<SecretStore>> {
        return std::shared_ptr<SecretStore>(std::make_shared<SecretFileStore>(path));
    });

    const QString out = QString::fromLocal8Bit(argv[2]);
    std::unique_ptr<PulseServer> sound;
    std::vector<std::unique_ptr<QProcess>> players;
    std::unique_ptr<MeetingClient> call;
    if (isRecordingState(state)) {
        sound = std::make_unique<PulseServer>(home.path() + "/pulse");
        if (!sound->ready())
            qFatal("the private sound server did not start");
        if (state == "meeting-recorder") {
            call = std::make_unique<MeetingClient>(home.path() + "/clients", "zoom", 1, "paplay",
                                                   QStringList{"--latency-msec=20", "--client-name=Zoom", "--device=scrivora_sink",
                                                               writeSpeech(home.path())});
        } else if (state != "app-picker-empty") {
            installPlayerEntries(qEnvironmentVariable("XDG_DATA_HOME"));
            const bool live = state == "recording-sheet" || state == "live-captions" || state == "app-recording-sheet";
            players = playSound(*sound, home.path(), live ? 1 : 4);
        }
    }

    std::unique_ptr<X11KeyGrab> otherClientsKey;
    if (state.startsWith("settings-dictation"))
        otherClientsKey = prepareDictation(state);

    QmlSetup::prepare();
    ShotScheme::apply();
    QuillmarkApp app(Scheduler::system(), false, QStringLiteral("shot"));
    QQuickWindow* window = app.showMainWindow();
    if (!window)
        return 1;
    applyState(app, state);
    int result = 1;
    // The picture waits for the state it names; a state that never comes is a hang, which the ceiling ends.
    // Once it shows, transitions it started get a moment to finish.
    constexpr qint64 ceiling = 120000;
    constexpr qint64 settle = 500;
    QElapsedTimer waited;
    waited.start();
    std::optional<qint64> shownAt;
    QTimer grab;
    QObject::connect(&grab, &QTimer::timeout, [&] {
        if (!shownAt) {
            if (stateShown(app, state) && recordingShown(app, state) && downloadsSettled(app, state))
                shownAt = waited.elapsed();
            else if (waited.elapsed() > ceiling) {
                std::fprintf(stderr, "the state %s never showed\n", qPrintable(state));
                grab.stop();
                application.quit();
            }
            return;
        }
        if (waited.elapsed() - *shownAt < settle)
            return;
        // The meeting recorder is pictured once the detector has found the call and opened it.
        if (state == "meeting-recorder") {
            QQuickWindow* recorder = app.window(QuillmarkApp::meetingRecorderId);
            if (!recorder || !recorder->isVisible() || app.meetingRecordingVM().meetingAppName().isEmpty()) {
                if (waited.elapsed() > ceiling) {
                    // A normal end, so the sound server and the client go with this program.
                    std::fputs("no meeting was detected\n", stderr);
                    grab.stop();
                    application.quit();
                }
                return;
            }
            window = recorder;
        }
        if (state == "live-captions")
            window = app.window(QuillmarkApp::liveCaptionsId);
        grab.stop();
        if (out == QLatin1String("--hold")) {
            ShotSupport::hold();
            result = 0;
            return;
        }
        if (out == QLatin1String("--fit")) {
            result = FitCheck::fits(*window) ? 0 : 1;
            application.quit();
            return;
        }
        result = window->grabWindow().save(out) ? 0 : 1;
        // A recording's meter moves: a second picture half a second later shows it.
        if (state == "recording-sheet" || state == "app-recording-sheet") {
            QTest::qWait(500);
            QString next = out;
            next.insert(next.lastIndexOf('.'), "-next");
            window->grabWindow().save(next);
        }
        application.quit();
    });
    grab.start(200);
    application.exec();
    return result;
}
