#include "ConvertedTinyModel.h"
#include "HangCeiling.h"
#include "QmlHarness.h"
#include "RecorderFixture.h"
#include "SheetsFixture.h"
#include "SpeechFixture.h"
#include "TinyParakeetModel.h"
#include "TinyWhisperModel.h"

#include "capture/AppAudioRecordingVM.h"
#include "capture/AudioRecordingVM.h"
#include "engines/runners/AppleModelVM.h"
#include "engines/runners/EngineModelCatalogue.h"
#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/TranscribeJob.h"
#include "sottovox/AudioProcessor.h"
#include "ui/jobpage/TranscriptEmptyState.h"
#include "ui/recording/LiveModelChoice.h"
#include "ui/recording/LiveTexts.h"
#include "ui/recording/RecordedLiveTexts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <sys/resource.h>

#include <cmath>
#include <csignal>

namespace {

// The recorders and their live text over the test's own sound server, with the on-device recogniser.
class LiveTranscriptTest : public RecorderFixture {
protected:
    void SetUp() override
    {
        RecorderFixture::SetUp();
        QSettings().remove(QLatin1String(LiveModelChoice::settingKey));
        m_platform = std::make_unique<AppleModelVM>(*m_context);
        m_whisper = std::make_unique<WhisperCppModelVM>(*m_context, m_clock);
        m_platform->loadModels();
        m_whisper->loadModels();
        m_choice = std::make_unique<LiveModelChoice>(QList<EngineModelCatalogue*>{m_whisper.get(), m_platform.get()}, *m_settings);
        m_mic = std::make_unique<AudioRecordingVM>(*m_settings, m_clock, m_inputs);
        m_app = std::make_unique<AppAudioRecordingVM>(*m_settings, m_state, m_clock, m_inputs);
        m_live = std::make_unique<LiveTexts>(*m_choice, LiveTexts::Recorders{*m_mic, *m_app, m_state});
    }

    QString speech()
    {
        const QString spoken = m_folder.filePath("spoken.wav");
        const QString padded = m_folder.filePath("speech.wav");
        if (!QFile::exists(padded)) {
            EXPECT_FALSE(SpeechFixture::speak(spoken, "Please call me tomorrow morning. The weather will be sunny this afternoon."));
            EXPECT_FALSE(SpeechFixture::run("sox", {spoken, padded, "pad", "1", "3"}));
        }
        return padded;
    }

    // A sound file as the samples a written player takes.
    QByteArray rawSamples(const QString& wav)
    {
        const QString raw = wav + ".raw";
        EXPECT_FALSE(SpeechFixture::run("sox", {wav, "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", raw}));
        QFile file(raw);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Starts the microphone recorder, or the application recorder on the named player, on the speech.
    bool startRecording(bool application, const QString& player = "Speaker")
    {
        if (!application) {
            m_mic->selectMic("scrivora_sink.monitor");
            m_mic->startMicRecording();
            return m_mic->isRecording();
        }
        std::optional<AppItem> speaker = waitForApp(player);
        if (!speaker)
            return false;
        m_app->setSelectedApp(speaker);
        m_app->startAppAudioRecording();
        return m_state.isRecording();
    }
    void stopRecording(bool application)
    {
        if (application) {
            m_app->stopAppAudioRecording();
            awaitFile(*m_app);
        } else {
            m_mic->stopMicRecording();
            awaitFile(*m_mic);
        }
    }

    // A whisper.cpp row on disk, chosen for live text; its file holds `bytes` when given, else a generated model.
    SottovoxModel* whisperRow(const QByteArray& bytes = {})
    {
        SottovoxModel* row = m_whisper->models().first();
        const QString path = WhisperCppModelVM::modelFileURL(*row)->toLocalFile();
        if (bytes.isEmpty()) {
            EXPECT_FALSE(TinyWhisperModel::write(path));
        } else {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        row->setIsDownloaded(true);
        m_context->insert(row);
        LiveModelChoice::setChosenID(row->id());
        return row;
    }

    std::unique_ptr<AppleModelVM> m_platform;
    std::unique_ptr<WhisperCppModelVM> m_whisper;
    std::unique_ptr<LiveModelChoice> m_choice;
    AppAudioRecordingState m_state;
    std::unique_ptr<AudioRecordingVM> m_mic;
    std::unique_ptr<AppAudioRecordingVM> m_app;
    std::unique_ptr<LiveTexts> m_live;
};

// What the panel showed at each change, and whether committed text ever changed.
struct Watch {
    explicit Watch(LiveTranscriptVM& live)
    {
        QObject::connect(&live, &LiveTranscriptVM::textChanged, &live, [this, &live] {
            if (!live.committedText().startsWith(committed))
                committedChanged = true;
            committed = live.committedText();
            if (!live.tentativeText().isEmpty() && committed.isEmpty())
                tentativeFirst = true;
        });
    }
    QString committed;
    bool committedChanged = false;
    bool tentativeFirst = false;
};

} // namespace

TEST_F(LiveTranscriptTest, WordsShowWhileEachFlowRecordsTentativeFirstAndCommittedNeverChange)
{
    struct Case {
        const char* flow;
        bool application;
    };
    // The meeting recorder records through the application recorder.
    for (const Case c : {Case{"microphone", false}, Case{"application", true}}) {
        LiveTranscriptVM& live = c.application ? m_live->application() : m_live->microphone();
        live.refresh();
        ASSERT_TRUE(live.available()) << live.unavailableReason().toStdString();
        EXPECT_TRUE(live.enabled());
        EXPECT_EQ(live.engineName(), m_platform->models().first()->name());
        Watch watch(live);
        auto player = m_server->play(speech(), "Speaker");
        if (c.application) {
            std::optional<AppItem> speaker = waitForApp("Speaker");
            ASSERT_TRUE(speaker) << c.flow;
            m_app->setSelectedApp(speaker);
            m_app->startAppAudioRecording();
            ASSERT_TRUE(m_state.isRecording()) << m_app->errorMessage().toStdString();
        } else {
            m_mic->selectMic("scrivora_sink.monitor");
            m_mic->startMicRecording();
            ASSERT_TRUE(m_mic->isRecording()) << m_mic->errorMessage().toStdString();
        }
        EXPECT_TRUE(live.isRunning());
        // The words come while the recording runs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return live.committedText().contains("morning"); }, hangCeilingMs))
            << c.flow << ": " << live.errorMessage().toStdString();
        EXPECT_TRUE(c.application ? m_state.isRecording() : m_mic->isRecording());
        // The captions window shows the same committed text, and closes with the recording.
        m_live->showCaptions();
        EXPECT_EQ(m_live->captions(), &live);
        EXPECT_TRUE(static_cast<LiveTranscriptVM*>(m_live->captions())->styledText(Qt::gray).startsWith(live.committedText().toHtmlEscaped()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return live.committedText().contains("weather"); }, hangCeilingMs)) << c.flow;
        if (c.application) {
            m_app->stopAppAudioRecording();
            awaitFile(*m_app);
        } else {
            m_mic->stopMicRecording();
            awaitFile(*m_mic);
        }
        EXPECT_EQ(m_live->captions(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !live.isRunning(); }, hangCeilingMs));
        EXPECT_TRUE(live.tentativeText().isEmpty());
        EXPECT_TRUE(watch.tentativeFirst) << c.flow;
        EXPECT_FALSE(watch.committedChanged) << c.flow;
        EXPECT_TRUE(live.errorMessage().isEmpty()) << live.errorMessage().toStdString();
        EXPECT_EQ(recordedFiles().size(), c.application ? 2 : 1);
        // The job made of the recording shows the live text until its own transcript is listed.
        const QString path = c.application ? m_app->recordedFilePath() : m_mic->audioPath();
        TranscribeJob job(c.application ? JobType::app_recording : JobType::recording, "job", QString(), path);
        job.setUrl(QUrl::fromLocalFile(path));
        TranscriptEmptyState emptyState;
        emptyState.setJob(&job);
        EXPECT_EQ(emptyState.liveText(), live.committedText()) << c.flow;
        EXPECT_TRUE(emptyState.shown());
        emptyState.setListedCount(1);
        EXPECT_FALSE(emptyState.shown());
    }
}

// The application recorder's live text hears both tracks, as the job's transcription does: the application
// says one sentence and, later, the microphone another.
TEST_F(LiveTranscriptTest, TheApplicationRecordersLiveTextHearsTheMicrophoneToo)
{
    const QString spoken = m_folder.filePath("spoken-app.wav");
    const QString app = m_folder.filePath("app.wav");
    const QString said = m_folder.filePath("spoken-mic.wav");
    const QString mic = m_folder.filePath("mic.wav");
    ASSERT_FALSE(SpeechFixture::speak(spoken, "Please call me tomorrow morning."));
    ASSERT_FALSE(SpeechFixture::run("sox", {spoken, app, "pad", "1", "8"}));
    ASSERT_FALSE(SpeechFixture::speak(said, "The weather will be sunny this afternoon."));
    ASSERT_FALSE(SpeechFixture::run("sox", {said, mic, "pad", "5", "3"}));
    LiveTranscriptVM& live = m_live->application();
    live.refresh();
    ASSERT_TRUE(live.available()) << live.unavailableReason().toStdString();
    // Both speak once the recording runs, as people do; a busy machine may take seconds to start it.
    auto player = m_server->playWritten("Speaker");
    std::optional<AppItem> speaker = waitForApp("Speaker");
    ASSERT_TRUE(speaker);
    m_app->setSelectedApp(speaker);
    m_app->setUseMic(true);
    m_app->setSelectedMicID("scrivora_quiet.monitor");
    auto voice = m_server->playWritten("Voice", "scrivora_quiet");
    m_app->startAppAudioRecording();
    ASSERT_TRUE(m_state.isRecording()) << m_app->errorMessage().toStdString();
    player->write(rawSamples(app));
    voice->write(rawSamples(mic));
    player->closeWriteChannel();
    voice->closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.committedText().contains("afternoon"); }, hangCeilingMs))
        << live.committedText().toStdString() << live.errorMessage().toStdString();
    EXPECT_TRUE(live.committedText().contains("morning")) << live.committedText().toStdString();
    EXPECT_TRUE(m_state.isRecording());
    m_app->stopAppAudioRecording();
    awaitFile(*m_app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !live.isRunning(); }, hangCeilingMs));
    EXPECT_TRUE(live.errorMessage().isEmpty()) << live.errorMessage().toStdString();
}

// Live text reads a copy: with it on or off the file holds the sine whole, with no block missing.
TEST_F(LiveTranscriptTest, TheRecordedSineIsTheSameWithLiveTextOnOrOff)
{
    // A tone the sound server makes itself on its own clock: a player can be starved on a busy machine and
    // leave silence in the sink, so with one a gap could be the player's rather than the recording's.
    addToneSources();
    const ToneInputs inputs;
    AudioRecordingVM recorder(*m_settings, m_clock, inputs);
    LiveTexts texts(*m_choice, LiveTexts::Recorders{recorder, *m_app, m_state});
    QList<int> lengths;
    for (const bool on : {true, false}) {
        texts.microphone().setEnabled(on);
        recorder.selectMic("scrivora_tone.monitor");
        recorder.startMicRecording();
        ASSERT_TRUE(recorder.isRecording());
        EXPECT_EQ(texts.microphone().isRunning(), on);
        capture(3000);
        recorder.stopMicRecording();
        awaitFile(recorder);
        const QList<float> samples = MediaProbe::samples(recorder.audioPath());
        // From the moment the tone arrives to the encoder's last 0.1 s, every 10 ms holds the tone: its
        // pitch, at its level.
        const qsizetype window = 441;
        const auto sound = std::find_if(samples.begin(), samples.end(), [](float sample) { return std::abs(sample) > 0.1f; });
        ASSERT_NE(sound, samples.end()) << (on ? "on" : "off");
        const qsizetype first = qsizetype(sound - samples.begin()) + window;
        ASSERT_LT(first, samples.size() - 44100) << "less than a second of tone";
        for (qsizetype at = first; at + window <= samples.size() - 4410; at += window) {
            double energy = 0;
            for (qsizetype i = at; i < at + window; ++i)
                energy += double(samples[i]) * samples[i];
            ASSERT_GT(std::sqrt(energy / window), 0.1) << (on ? "on" : "off") << " at " << at;
        }
        EXPECT_NEAR(MediaProbe::frequency(samples, first, 44100), 440, 5) << (on ? "on" : "off");
        lengths << int(std::lround(MediaProbe::of(recorder.audioPath()).duration * 10));
        EXPECT_NEAR(MediaProbe::of(recorder.audioPath()).duration, recorder.duration(), 0.05);
        recorder.resetMicRecording();
    }
}

TEST_F(LiveTranscriptTest, BadCasesSayWhyAndTheRecordingGoesOn)
{
    // No model can run live: the switch is off and disabled, with the reason.
    {
        LiveModelChoice empty({m_whisper.get()}, *m_settings);
        LiveTranscriptVM live(empty);
        live.refresh();
        EXPECT_FALSE(live.available());
        EXPECT_FALSE(live.enabled());
        EXPECT_EQ(live.unavailableReason(), LiveModelChoice::noModelText());
    }
    struct Case {
        const char* name;
        QByteArray file;
        bool removeWhileRecording;
        const char* says;
    };
    const Case cases[] = {
        {"model that fails to load", QByteArray("not a model"), false, "cannot be loaded"},
        {"model removed mid-recording", QByteArray(), true, "was removed"},
    };
    auto tone = playTone("Sine", 0.5, 440);
    for (const Case& c : cases) {
        SottovoxModel* row = whisperRow(c.file);
        LiveTranscriptVM& live = m_live->microphone();
        m_mic->selectMic("scrivora_sink.monitor");
        m_mic->startMicRecording();
        ASSERT_TRUE(m_mic->isRecording());
        EXPECT_TRUE(live.engineName().contains(row->name())) << live.engineName().toStdString();
        if (c.removeWhileRecording)
            m_whisper->deleteModel(row);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !live.errorMessage().isEmpty(); }, hangCeilingMs)) << c.name;
        EXPECT_TRUE(live.errorMessage().contains(c.says)) << live.errorMessage().toStdString();
        EXPECT_TRUE(live.errorMessage().startsWith("Live text stopped")) << live.errorMessage().toStdString();
        EXPECT_FALSE(live.isRunning());
        // The recording goes on: blocks still come, and the file holds the time after the failure.
        QElapsedTimer since;
        since.start();
        const qsizetype levels = m_mic->soundLevels().size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_mic->soundLevels().size() >= std::min<qsizetype>(100, levels + 50); },
                                    hangCeilingMs));
        capture(1000);
        EXPECT_TRUE(m_mic->isRecording());
        m_mic->stopMicRecording();
        awaitFile(*m_mic);
        EXPECT_GT(MediaProbe::of(m_mic->audioPath()).duration, double(since.elapsed()) / 1000 - 0.5);
        m_mic->resetMicRecording();
    }
}

namespace {

// One engine's rows, as its catalogue lists them.
class RowCatalogue : public EngineModelCatalogue {
public:
    explicit RowCatalogue(ModelContext& context) : EngineModelCatalogue(context, nullptr) {}
};

} // namespace

// A Sottovox Whisper model and a Parakeet model on disk, chosen for live text, are named beside the switch
// and give words from the audio they are fed.
TEST_F(LiveTranscriptTest, SottovoxAndParakeetModelsRunLiveUnderTheirEngineNames)
{
    ASSERT_EQ(ConvertedTinyModel::shared().problem(), "");
    const QString parakeetFolder = TinyParakeetModel::install();
    ASSERT_FALSE(parakeetFolder.isEmpty());
    ASSERT_TRUE(TinyParakeetModel::setVocabulary(parakeetFolder, {"\u2581the", "a", ".", "\u2581cat", "s", ",", "\u2581dog", "o",
                                                                  "\u2581run", "!", "e", "\u2581sun", "n", "\u2026", "\u2581I", "t"}));
    struct Case {
        const char* id;
        ModelType type;
        QString folder;
        const char* engine;
    };
    const Case cases[] = {
        {"converted_tiny", ModelType::whisper, QString::fromStdString(ConvertedTinyModel::shared().folder()), "Sottovox "},
        {"Marlowave_v3", ModelType::marlowave, QString(), "Parakeet "},
    };
    const std::vector<float> speech = [] {
        auto samples = sottovox::AudioProcessor::readAudioSamples(ConvertedTinyModel::shared().speech(), sottovox::ChannelMode::sumChannels());
        return samples ? samples.value() : std::vector<float>{};
    }();
    ASSERT_FALSE(speech.empty());
    // The generated Whisper model says its phrase only when it reads its whole prompt.
    m_settings->setCachePrefill(false);
    for (const Case& c : cases) {
        SottovoxModel* row = new SottovoxModel(c.id, QStringLiteral("Row %1").arg(c.id), QStringLiteral("1 MB"), std::nullopt,
                                               c.id, true, std::nullopt, c.type);
        if (!c.folder.isEmpty())
            row->setModelFolderName(c.folder);
        m_context->insert(row);
        RowCatalogue catalogue(*m_context);
        catalogue.setModels({row});
        LiveModelChoice choice({&catalogue}, *m_settings);
        LiveModelChoice::setChosenID(row->id());
        const LiveModelChoice::Choice chosen = choice.choose();
        ASSERT_TRUE(chosen.reason.isEmpty()) << chosen.reason.toStdString();
        EXPECT_TRUE(chosen.engineName.startsWith(c.engine)) << chosen.engineName.toStdString();
        EXPECT_TRUE(chosen.engineName.contains(row->name()));
        Result<std::unique_ptr<LiveRecognizer>> made = chosen.factory();
        ASSERT_TRUE(made) << made.error().localizedDescription().toStdString();
        Result<LiveUpdate> update = made.value()->accept(speech);
        ASSERT_TRUE(update) << update.error().localizedDescription().toStdString();
        Result<LiveUpdate> last = made.value()->finish();
        ASSERT_TRUE(last) << last.error().localizedDescription().toStdString();
        EXPECT_FALSE(update.value().committed.empty() && update.value().tentative.empty() && last.value().committed.empty()) << c.id;
    }
}

// Dictation may hear with a model of its own: an id given picks that model over the one live text uses.
TEST_F(LiveTranscriptTest, AnIdGivenChoosesThatModelOverTheOneLiveTextUses)
{
    auto* base = new SottovoxModel("ggml-base", "Base", "1 MB", std::nullopt, "ggml-base", true, std::nullopt, ModelType::whisperCpp);
    auto* tiny = new SottovoxModel("ggml-tiny", "Tiny", "1 MB", std::nullopt, "ggml-tiny", true, std::nullopt, ModelType::whisperCpp);
    m_context->insert(base);
    m_context->insert(tiny);
    RowCatalogue catalogue(*m_context);
    catalogue.setModels({base, tiny});
    LiveModelChoice choice({&catalogue}, *m_settings);
    LiveModelChoice::setChosenID(base->id());
    EXPECT_EQ(choice.choose().row, base);
    EXPECT_EQ(choice.choose(tiny->id()).row, tiny);
    EXPECT_EQ(choice.choose(base->id()).row, base);
}

// The captions window's own text, as a caption user reads it, follows the words as they come: opened before
// the first word, it shows each committed word as the recording's live text does.
TEST_F(LiveTranscriptTest, TheCaptionsWindowsOwnTextFollowsTheWords)
{
    LiveTranscriptVM& live = m_live->microphone();
    live.refresh();
    ASSERT_TRUE(live.available()) << live.unavailableReason().toStdString();
    auto player = m_server->play(speech(), "Speaker");
    ASSERT_TRUE(startRecording(false)) << m_mic->errorMessage().toStdString();
    m_live->showCaptions();
    QmlHarness qml;
    qml.expose("liveTexts", m_live.get());
    ASSERT_TRUE(qml.load("LiveCaptionsWindow")) << qml.warnings().join('\n').toStdString();
    QQuickItem* shown = qml.item("live-captions-text");
    ASSERT_TRUE(shown);
    ASSERT_FALSE(live.committedText().contains("morning")) << "the word came before the window opened";
    // Only a word the small recogniser always hears: it may hear a later one as another ("weather", "whether").
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.committedText().contains("morning"); }, hangCeilingMs));
    qml.render();
    const QString text = shown->property("text").toString();
    EXPECT_TRUE(text.contains("morning")) << "the word is not in the window: " << text.toStdString();
    EXPECT_TRUE(text.startsWith(live.committedText().toHtmlEscaped())) << text.toStdString();
    stopRecording(false);
}

// A new recording started at once after the last one does not wait for the last one's live text: the words
// still tentative at the stop are decoded after the new one started and reach the last one's job, and the
// panel shows the new recording's own.
TEST_F(LiveTranscriptTest, ANewRecordingLeavesTheLastOnesLiveTextToFinishAndKeepsIt)
{
    LiveTranscriptVM& live = m_live->microphone();
    live.refresh();
    ASSERT_TRUE(live.available()) << live.unavailableReason().toStdString();
    auto player = m_server->play(speech(), "Speaker");
    ASSERT_TRUE(startRecording(false)) << m_mic->errorMessage().toStdString();
    // Stopped while heard words are still tentative, so some of the take's text can only come after the stop.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !live.tentativeText().isEmpty() && (live.committedText() + live.tentativeText()).contains("morning");
    }, hangCeilingMs));
    const QString first = m_mic->audioPath();
    TranscribeJob job(JobType::recording, "job", QString(), first);
    job.setUrl(QUrl::fromLocalFile(first));
    TranscriptEmptyState page;
    page.setJob(&job);
    m_mic->stopMicRecording();
    // The next take's file is named by the next second.
    m_clock.advance(std::chrono::seconds(1));
    m_mic->startMicRecording();
    ASSERT_TRUE(m_mic->isRecording());
    ASSERT_NE(m_mic->audioPath(), first);
    EXPECT_FALSE(live.hasText()) << "the new recording shows the last one's words";
    const QString atStart = page.liveText();
    // The first recording's pending words are decoded apart and reach its job's page, after what it held.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.liveText().size() > atStart.size(); }, hangCeilingMs))
        << "the words pending at the stop never reached the job: " << atStart.toStdString();
    EXPECT_TRUE(page.liveText().startsWith(atStart)) << page.liveText().toStdString();
    EXPECT_TRUE(page.liveText().contains("morning")) << page.liveText().toStdString();
    stopRecording(false);
}

// Live text hears only what the file holds: once the file cannot be written (here it may grow no further),
// neither recorder hands the sound on.
TEST_F(LiveTranscriptTest, LiveTextNeverShowsWordsTheFileDoesNotHold)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
    for (const bool application : {false, true}) {
        SCOPED_TRACE(application ? "application" : "microphone");
        LiveTranscriptVM& live = application ? m_live->application() : m_live->microphone();
        live.refresh();
        ASSERT_TRUE(live.available()) << live.unavailableReason().toStdString();
        auto player = m_server->play(speech(), "Speaker");
        ASSERT_TRUE(startRecording(application));
        const QString path = application ? m_app->recordedFilePath() : m_mic->audioPath();
        rlimit unlimited {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        rlimit full = unlimited;
        full.rlim_cur = rlim_t(QFileInfo(path).size());
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        const bool played = QTest::qWaitFor([&] { return player->state() == QProcess::NotRunning; }, hangCeilingMs);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        ASSERT_TRUE(played);
        stopRecording(application);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !live.isRunning(); }, hangCeilingMs));
        EXPECT_FALSE(live.committedText().contains("morning")) << live.committedText().toStdString();
        EXPECT_FALSE(live.committedText().contains("weather")) << live.committedText().toStdString();
        if (application)
            m_app->clearAppAudioRecording();
        else
            m_mic->resetMicRecording();
    }
    sigaction(SIGXFSZ, &before, nullptr);
}

// The sheet opened again after a take was handed over is as it was before it: no earlier words under "Ready to
// record", and its Record button where it was.
TEST_F(LiveTranscriptTest, TheSheetOpenedAgainShowsNoEarlierLiveText)
{
    StoreJobList jobs(*m_context);
    SheetPresenter presenter;
    RecordingSheets sheets(presenter, jobs, *m_settings, RecordingSheets::Recorders{*m_mic, *m_app}, m_clock, m_inputs);
    sheets.setLiveTexts(m_live.get());
    QmlHarness qml;
    qml.expose("sheetPresenter", &presenter);
    ASSERT_TRUE(qml.loadSource("import QtQuick\nimport \"qrc:/qml/shell\"\nItem { SheetStack { anchors.fill: parent } }",
                               QSize(1000, 900)));
    auto recordY = [&] {
        qml.render();
        auto* button = qml.find<QQuickItem>("recording-record");
        return button && button->isVisible() ? button->mapToScene(QPointF(0, 0)).y() : -1.0;
    };
    auto liveTextShown = [&] {
        qml.render();
        auto* words = qml.find<QQuickItem>("live-transcript-scroll");
        return words && words->isVisible();
    };
    sheets.showRecordingSheet();
    const double firstY = recordY();
    ASSERT_GE(firstY, 0);
    EXPECT_FALSE(liveTextShown());

    auto player = m_server->play(speech(), "Speaker");
    auto* sheet = qobject_cast<RecordingSheetVM*>(sheets.recordingSheet());
    sheet->setSelectedMicID("scrivora_sink.monitor");
    sheet->record();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_mic->isRecording(); }, hangCeilingMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_live->microphone().committedText().contains("morning"); }, hangCeilingMs));
    EXPECT_TRUE(liveTextShown());
    sheet->stop();
    awaitFile(*m_mic);
    sheet->startTranscribe();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheets.recordingSheet(); }, hangCeilingMs));

    sheets.showRecordingSheet();
    EXPECT_EQ(qobject_cast<RecordingSheetBase*>(sheets.recordingSheet())->statusText(), "Ready to record");
    EXPECT_FALSE(liveTextShown()) << "the last take's words are shown";
    EXPECT_EQ(recordY(), firstY) << "the Record button moved";
    // A player cut off mid-sound warns, which the view's harness counts against the view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->state() == QProcess::NotRunning; }, hangCeilingMs));
    presenter.dismiss(sheets.recordingSheet());
    qml.render();
}
