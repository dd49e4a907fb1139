#include "HangCeiling.h"
#include "RecorderFixture.h"

#include "capture/AppAudioRecordingVM.h"
#include "capture/PulseSession.h"
#include "capture/RunningApplications.h"

#include <QDeadlineTimer>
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
    capture(500);
    m_clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(recorder.soundLevels().size(), levelsAtPause);
    EXPECT_NEAR(recorder.currentTime(), 0.5, 1e-9);
    recorder.resumeRecording();
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.soundLevels().size() > levelsAtPause + 5; }, hangCeilingMs));
    recorder.stopAppAudioRecording();
    EXPECT_LT(MediaProbe::longestPacketGap(recorder.recordedFilePath()), 0.1);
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
    EXPECT_NEAR(pitch(4410), 880, 60) << "the second stream is missing";
    EXPECT_NEAR(pitch(samples.size() - 30000), 1320, 60) << "the third stream is missing";

    third.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder.isSelectedAppPlaying(); }, hangCeilingMs)) << "a gone application still counts";
}
