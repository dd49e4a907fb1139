#include "HangCeiling.h"
#include "RecorderFixture.h"

#include "capture/AppAudioRecordingVM.h"
#include "capture/PulseSession.h"
#include "capture/RunningApplications.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace {

constexpr double silenceThreshold = 0.05;

class ApplicationCaptureTest : public RecorderFixture {
protected:
    std::optional<AppItem> waitForApp(const QString& name)
    {
        auto session = PulseSession::connect();
        EXPECT_TRUE(session.ok());
        if (!session)
            return std::nullopt;
        for (QDeadlineTimer deadline(hangCeilingMs); !deadline.hasExpired();) {
            auto apps = RunningApplications::list(*session.value());
            EXPECT_TRUE(apps.ok());
            for (const AppItem& app : apps.value())
                if (app.name == name)
                    return app;
            QTest::qWait(100);
        }
        return std::nullopt;
    }

    double loudest(const QList<double>& levels) { return levels.isEmpty() ? 0 : *std::max_element(levels.begin(), levels.end()); }

    AppAudioRecordingState m_state;
};

} // namespace

TEST_F(ApplicationCaptureTest, APlayingClientIsListedAndOnlyItsSoundIsCaptured)
{
    auto tone = playTone("ToneMaker");
    auto quiet = playTone("QuietOne", 0);
    std::optional<AppItem> loud = waitForApp("ToneMaker");
    std::optional<AppItem> silent = waitForApp("QuietOne");
    ASSERT_TRUE(loud && silent);
    EXPECT_EQ(loud->processId, tone->processId());
    // The binary comes from /proc, where paplay is the program it links to.
    const QString binary = QFileInfo(QFileInfo("/proc/" + QString::number(tone->processId()) + "/exe").symLinkTarget()).fileName();
    EXPECT_FALSE(binary.isEmpty());
    EXPECT_EQ(loud->binary, binary);
    EXPECT_EQ(loud->bundleId, binary);
    EXPECT_EQ(loud->id(), binary + QString::number(tone->processId()));
    EXPECT_EQ(loud->monitorSource, "scrivora_sink.monitor");

    // Both play into one sink: only the selected stream's monitor tells them apart.
    struct Case {
        AppItem app;
        bool audible;
    };
    for (const Case& c : {Case{*loud, true}, Case{*silent, false}}) {
        AppAudioRecordingVM recorder(*m_settings, m_state, m_clock, m_inputs);
        recorder.setSelectedApp(c.app);
        recorder.startAppAudioRecording();
        ASSERT_TRUE(m_state.isRecording()) << recorder.errorMessage().toStdString();
        // A loaded machine's sound server can run behind, so wait for sound rather than for a time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.audible ? loudest(recorder.soundLevels()) > silenceThreshold
                                               : recorder.soundLevels().size() >= 20; }, hangCeilingMs));
        QList<double> levels = recorder.soundLevels();
        EXPECT_FALSE(levels.isEmpty());
        recorder.stopAppAudioRecording();
        awaitFile(recorder);
        if (c.audible)
            EXPECT_GT(loudest(levels), silenceThreshold);
        else
            EXPECT_LT(loudest(levels), silenceThreshold);
        recorder.deleteRecording();
        recorder.clearAppAudioRecording();
    }
}

TEST_F(ApplicationCaptureTest, WithTheMicrophoneTheFileHasTwoTracksStartingAtZero)
{
    auto tone = playTone("ToneMaker");
    std::optional<AppItem> app = waitForApp("ToneMaker");
    ASSERT_TRUE(app);
    app->name = "Tone/Maker: call";
    AppAudioRecordingVM recorder(*m_settings, m_state, m_clock, m_inputs);
    recorder.setSelectedApp(app);
    recorder.setUseMic(true);
    recorder.setSelectedMicID("scrivora_quiet.monitor");
    recorder.startAppAudioRecording();
    ASSERT_TRUE(m_state.isRecording()) << recorder.errorMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.soundLevels().size() >= 100; }, hangCeilingMs));
    capture(500);
    recorder.stopAppAudioRecording();
    awaitFile(recorder);
    EXPECT_TRUE(m_state.hasStopped());
    EXPECT_EQ(QFileInfo(recorder.recordedFilePath()).fileName(), "New Recording - Tone-Maker- call - 2026-01-15 10-00-00.m4a");

    MediaProbe file = MediaProbe::of(recorder.recordedFilePath());
    ASSERT_EQ(file.audioStreams.size(), 2);
    struct Expected {
        int channels;
    };
    const Expected expected[] = {{2}, {1}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(file.audioStreams[i].codec, "aac");
        EXPECT_EQ(file.audioStreams[i].sampleRate, 44100);
        EXPECT_EQ(file.audioStreams[i].channels, expected[i].channels);
        EXPECT_DOUBLE_EQ(file.audioStreams[i].startTime, 0.0);
    }
    EXPECT_GT(file.duration, 0.05);
    EXPECT_LT(MediaProbe::longestPacketGap(recorder.recordedFilePath()), 0.1);
}

TEST_F(ApplicationCaptureTest, AFailedStartLeavesNoFileBehind)
{
    AppItem gone;
    gone.name = "Gone";
    gone.sinkInputIndex = 4242;
    gone.monitorSource = "scrivora_sink.monitor";
    AppAudioRecordingVM recorder(*m_settings, m_state, m_clock, m_inputs);
    recorder.setSelectedApp(gone);
    recorder.startAppAudioRecording();
    EXPECT_FALSE(m_state.isRecording());
    EXPECT_FALSE(recorder.errorMessage().isEmpty());
    EXPECT_TRUE(recorder.recordedFilePath().isEmpty());
    EXPECT_TRUE(recordedFiles().isEmpty()) << recordedFiles().join(", ").toStdString();
    EXPECT_EQ(m_clock.pendingCount(), 0) << "the time counter kept running";
}

TEST_F(ApplicationCaptureTest, ClearStopsTheCaptureAndFinishesTheFile)
{
    auto tone = playTone("ToneMaker");
    std::optional<AppItem> app = waitForApp("ToneMaker");
    ASSERT_TRUE(app);
    AppAudioRecordingVM recorder(*m_settings, m_state, m_clock, m_inputs);
    QList<double> lastLevels{1.0};
    recorder.onLevelsUpdate = [&](const QList<double>& levels) { lastLevels = levels; };
    recorder.setSelectedApp(app);
    recorder.startAppAudioRecording();
    ASSERT_TRUE(m_state.isRecording());
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.soundLevels().size() >= 5; }, hangCeilingMs));
    QString path = recorder.recordedFilePath();
    recorder.clearAppAudioRecording();
    EXPECT_TRUE(lastLevels.isEmpty());
    capture(300);
    EXPECT_TRUE(lastLevels.isEmpty()) << "capture went on after clear";
    EXPECT_FALSE(m_state.isRecording());
    EXPECT_EQ(MediaProbe::of(path).audioStreams.size(), 1) << "the writer was left open";
}

TEST_F(ApplicationCaptureTest, PauseDropsTheBuffersAndStopsTheCounter)
{
    auto tone = playTone("ToneMaker");
    std::optional<AppItem> app = waitForApp("ToneMaker");
    ASSERT_TRUE(app);
    AppAudioRecordingVM recorder(*m_settings, m_state, m_clock, m_inputs);
    recorder.setSelectedApp(app);
    recorder.startAppAudioRecording();
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.soundLevels().size() >= 5; }, hangCeilingMs));
    m_clock.advance(std::chrono::milliseconds(500));
    recorder.pauseRecording();
    qsizetype levelsAtPause = recorder.soundLevels().size();
    // The counter shows the recording's own time, which the wait for the levels decides, not the ticks.
    const double timeAtPause = recorder.currentTime();
    EXPECT_GT(timeAtPause, 0);
    capture(500);
    m_clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(recorder.soundLevels().size(), levelsAtPause);
    EXPECT_EQ(recorder.currentTime(), timeAtPause);
    recorder.resumeRecording();
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.soundLevels().size() > levelsAtPause + 5; }, hangCeilingMs));
    recorder.stopAppAudioRecording();
    awaitFile(recorder);
    EXPECT_LT(MediaProbe::longestPacketGap(recorder.recordedFilePath()), 0.1);
    // The counter ends where the recording does, however long finishing the file takes. The file holds the
    // AAC encoder's lead-in frame (1024 samples at 44.1 kHz) and the recording to the sample below that end,
    // or up to a frame past it where the writer appended a block that came up to a frame late.
    constexpr double frame = 1024 / 44100.0;
    const double file = MediaProbe::of(recorder.recordedFilePath()).duration;
    EXPECT_LE(recorder.currentTime(), file - frame + 1 / 44100.0) << "the counter ran on after the stop";
    EXPECT_GE(recorder.currentTime(), file - 2 * frame) << "the counter stopped short of the file";
}

// A player that stops and starts a new stream (here a new process under the same name) is followed:
// between choosing and recording, and again during the recording. The file holds both streams' sound.
TEST_F(ApplicationCaptureTest, TheRecordingFollowsTheApplicationToItsNewStreams)
{
    AppAudioRecordingVM recorder(*m_settings, m_state, m_clock, m_inputs);
    auto first = playTone("Player", 0.5, 440);
    ASSERT_TRUE(waitForApp("Player"));
    recorder.loadAvailableApps();
    std::optional<AppItem> chosen = RunningApplications::currentStream(recorder.availableApps(), *waitForApp("Player"));
    ASSERT_TRUE(chosen);
    recorder.setSelectedApp(chosen);

    first.reset();
    auto second = playTone("Player", 0.5, 880);
    // The list follows the sound server's news, with no reload asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto current = RunningApplications::currentStream(recorder.availableApps(), *chosen);
        return current && current->processId == second->processId();
    }, hangCeilingMs));
    EXPECT_TRUE(recorder.isSelectedAppPlaying());
    recorder.startAppAudioRecording();
    ASSERT_TRUE(m_state.isRecording()) << recorder.errorMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.soundLevels().size() >= 60; }, hangCeilingMs));

    second.reset();
    auto third = playTone("Player", 0.5, 1320);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.selectedApp()->processId == third->processId(); }, hangCeilingMs))
        << "the recording did not follow the new stream";
    // A monitor newly attached to a stream hears from the server only after a moment.
    int chunks = 0;
    recorder.onLevelsUpdate = [&](const QList<double>&) { ++chunks; };
    EXPECT_TRUE(QTest::qWaitFor([&] { return chunks >= 60; }, hangCeilingMs)) << "nothing came from the new stream";
    recorder.stopAppAudioRecording();
    awaitFile(recorder);

    const QList<float> samples = MediaProbe::samples(recorder.recordedFilePath());
    ASSERT_GT(samples.size(), 44100 * 2);
    // The median pitch of short stretches, so a glitch of a loaded sound server does not count.
    auto pitch = [&](qsizetype from) {
        QList<double> pitches;
        for (int i = 0; i < 11; ++i)
            pitches << MediaProbe::frequency(samples, from + i * 2205, 2205);
        std::sort(pitches.begin(), pitches.end());
        return pitches[5];
    };
    // The file starts when the recording does; the new monitor hears the stream a moment later.
    const qsizetype heard = MediaProbe::soundRuns(samples).value(0).start * 44100;
    EXPECT_NEAR(pitch(heard + 4410), 880, 60) << "the second stream is missing";
    EXPECT_NEAR(pitch(samples.size() - 30000), 1320, 60) << "the third stream is missing";

    third.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder.isSelectedAppPlaying(); }, hangCeilingMs)) << "a gone application still counts";
}

// The application goes quiet for 3 s between two players. The microphone here is the sink's monitor, so
// it hears the application too: both tracks must carry the pause and end the application's sound at the
// same moment, and both last as long as the recording.
TEST_F(ApplicationCaptureTest, AQuietStretchOfTheApplicationStaysInTheFileAndTheTracksKeepInStep)
{
    auto background = m_server->play(MediaProbe::tone(m_folder.filePath("background.wav"), 60, 0), "Background");
    auto first = playTone("Player", 0.5, 440);
    std::optional<AppItem> app = waitForApp("Player");
    ASSERT_TRUE(app);
    AppAudioRecordingVM recorder(*m_settings, m_state, m_clock, m_inputs);
    recorder.setSelectedApp(app);
    recorder.setUseMic(true);
    recorder.setSelectedMicID("scrivora_sink.monitor");
    // The recording's own start and end lie inside the calls that start and stop it.
    QElapsedTimer recording;
    recording.start();
    recorder.startAppAudioRecording();
    const double started = recording.elapsed() / 1000.0;
    ASSERT_TRUE(m_state.isRecording()) << recorder.errorMessage().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loudest(recorder.soundLevels()) > silenceThreshold; }, hangCeilingMs));
    capture(1000);

    first.reset();
    capture(3000);
    auto second = playTone("Player", 0.5, 880);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.selectedApp()->processId == second->processId(); }, hangCeilingMs));
    // The file is readable up to its last fragment while it is written.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return MediaProbe::soundRuns(MediaProbe::samples(recorder.recordedFilePath(), 0)).size() >= 2;
    }, hangCeilingMs)) << "nothing came from the second player";
    capture(500);
    second.reset();
    capture(1000);
    const double stopping = recording.elapsed() / 1000.0;
    recorder.stopAppAudioRecording();
    awaitFile(recorder);
    const double longest = recording.elapsed() / 1000.0;
    const double shortest = stopping - started;

    QList<QList<MediaProbe::Run>> tracks;
    for (int track = 0; track < 2; ++track) {
        const QList<float> samples = MediaProbe::samples(recorder.recordedFilePath(), track);
        const double length = samples.size() / 44100.0;
        EXPECT_GE(length, shortest - 0.1) << "track " << track << ", recorded " << shortest << " to " << longest << " s";
        EXPECT_LE(length, longest + 0.1) << "track " << track << ", recorded " << shortest << " to " << longest << " s";
        tracks.append(MediaProbe::soundRuns(samples));
        ASSERT_EQ(tracks.last().size(), 2) << "track " << track << " has not two stretches of sound";
        EXPECT_GT(tracks.last()[1].start - tracks.last()[0].end, 2.9) << "track " << track << " lost the pause";
    }
    for (int run = 0; run < 2; ++run)
        EXPECT_NEAR(tracks[0][run].end, tracks[1][run].end, 0.05) << "the tracks are out of step after stretch " << run;
}

// The microphone's track lays its source's blocks whole, however long they are.
TEST_F(ApplicationCaptureTest, MicrophonesWithLargeOrSmallBlocksAreRecordedWhole)
{
    addToneSources();
    auto tone = playTone("ToneMaker");
    std::optional<AppItem> app = waitForApp("ToneMaker");
    ASSERT_TRUE(app);
    const ToneInputs inputs;
    for (const QString& source : {QStringLiteral("scrivora_sine"), QStringLiteral("scrivora_tone.monitor")}) {
        SCOPED_TRACE(source.toStdString());
        AppAudioRecordingVM recorder(*m_settings, m_state, m_clock, inputs);
        recorder.setSelectedApp(app);
        recorder.setUseMic(true);
        recorder.setSelectedMicID(source);
        const std::optional<Span> recorded = record([&] { recorder.startAppAudioRecording(); return m_state.isRecording(); },
                                                    7000, [&] { recorder.stopAppAudioRecording(); });
        ASSERT_TRUE(recorded) << recorder.errorMessage().toStdString();
        awaitFile(recorder);
        // The microphone's track: a player starved on a loaded machine leaves gaps in the application's own.
        expectUnbrokenTone(recorder.recordedFilePath(), 1, *recorded);
        recorder.clearAppAudioRecording();
    }
}

// The microphone of the second track is unplugged: the server may not move the capture to another source,
// so the recording ends, keeps both tracks and says why.
TEST_F(ApplicationCaptureTest, AMicrophoneThatGoesAwayEndsTheRecordingWithItsFileKept)
{
    auto tone = playTone("ToneMaker");
    std::optional<AppItem> app = waitForApp("ToneMaker");
    ASSERT_TRUE(app);
    QProcess plugIn;
    plugIn.start("pactl", {"load-module", "module-null-source", "source_name=usb_microphone"});
    ASSERT_TRUE(plugIn.waitForFinished(hangCeilingMs));
    const QString module = QString::fromUtf8(plugIn.readAllStandardOutput().trimmed());
    QProcess::execute("pactl", {"set-default-source", "scrivora_sink.monitor"});
    AppAudioRecordingVM recorder(*m_settings, m_state, m_clock, m_inputs);
    recorder.setSelectedApp(app);
    recorder.setUseMic(true);
    recorder.setSelectedMicID("usb_microphone");
    recorder.startAppAudioRecording();
    ASSERT_TRUE(m_state.isRecording()) << recorder.errorMessage().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.soundLevels().size() >= 50; }, hangCeilingMs));

    QProcess::execute("pactl", {"unload-module", module});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_state.isRecording(); }, hangCeilingMs))
        << "the recording went on without its microphone";
    // The application's track still takes what its stream held.
    awaitFile(recorder);
    EXPECT_TRUE(m_state.hasStopped());
    EXPECT_EQ(recorder.errorMessage(), CaptureStream::microphoneGoneText());
    const MediaProbe file = MediaProbe::of(recorder.recordedFilePath());
    EXPECT_EQ(file.audioStreams.size(), 2);
    EXPECT_GT(file.duration, 0.3);
}
