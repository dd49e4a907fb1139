#include "HangCeiling.h"
#include "RecorderFixture.h"

#include "capture/AudioRecordingVM.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace {

using MicrophoneRecorderTest = RecorderFixture;

// A recording file the disk stops taking: a pipe of one page that nobody empties until released, or until
// only a hang would still be waiting. Then everything written to it is kept.
class StalledFile {
public:
    explicit StalledFile(const QString& path)
    {
        if (::mkfifo(QFile::encodeName(path), 0600) != 0)
            return;
        m_fd = ::open(QFile::encodeName(path), O_RDONLY | O_NONBLOCK);
        ::fcntl(m_fd, F_SETPIPE_SZ, 4096);
        m_drain = std::thread([this] { drain(); });
    }
    ~StalledFile()
    {
        release();
        if (m_drain.joinable())
            m_drain.join();
        ::close(m_fd);
    }
    bool opened() const { return m_fd >= 0; }
    bool stalled() const { return !m_draining; }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_wake.notify_one();
    }
    // After the writer closed the file: all it wrote, as a file of its own.
    QString kept(const QString& path)
    {
        m_drain.join();
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(m_bytes) == m_bytes.size() ? path : QString();
    }

private:
    void drain()
    {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, hangCeiling, [this] { return m_released; });
        }
        m_draining = true;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        char buffer[65536];
        for (ssize_t count; (count = ::read(m_fd, buffer, sizeof buffer)) != 0;)
            if (count > 0)
                m_bytes.append(buffer, count);
            else if (errno != EINTR && errno != EAGAIN)
                return;
    }

    int m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    std::atomic_bool m_draining = false;
    QByteArray m_bytes;
    std::thread m_drain;
};

} // namespace

TEST_F(MicrophoneRecorderTest, TheChosenSourceIsRecordedWithItsDurationAndChannels)
{
    auto tone = playTone("ToneMaker");
    // The server's default source is the loud monitor; the chosen microphone is the silent mono one.
    QProcess::execute("pactl", {"set-default-source", "scrivora_sink.monitor"});
    AudioRecordingVM recorder(*m_settings, m_clock, m_inputs);
    EXPECT_DOUBLE_EQ(recorder.duration(), 1.0);
    recorder.selectMic("scrivora_quiet.monitor");
    recorder.startMicRecording();
    ASSERT_TRUE(recorder.isRecording());
    EXPECT_DOUBLE_EQ(recorder.duration(), 0.0);
    QElapsedTimer wall;
    wall.start();
    capture(1500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.soundLevels().size() >= 100; }, hangCeilingMs));
    recorder.stopMicRecording();
    awaitFile(recorder);
    const double elapsed = wall.elapsed() / 1000.0;
    EXPECT_TRUE(recorder.hasStopped());
    EXPECT_EQ(QFileInfo(recorder.audioPath()).fileName(), "New Recording - 2026-01-15 10-00-00.m4a");

    MediaProbe file = MediaProbe::of(recorder.audioPath());
    ASSERT_EQ(file.audioStreams.size(), 1);
    EXPECT_EQ(file.audioStreams[0].codec, "aac");
    EXPECT_EQ(file.audioStreams[0].sampleRate, 48000);
    EXPECT_EQ(file.audioStreams[0].channels, 1);
    // The server may run behind on a loaded machine, but never hands out more than real time.
    EXPECT_GT(file.duration, 0.05);
    EXPECT_LE(file.duration, elapsed + 0.2);
    EXPECT_NEAR(recorder.duration(), file.duration, 0.2);
    for (double level : recorder.soundLevels())
        EXPECT_LT(level, 0.05) << "the default source was recorded, not the chosen one";
}

TEST_F(MicrophoneRecorderTest, PauseAndResumeLeaveNoGap)
{
    auto tone = playTone("ToneMaker");
    AudioRecordingVM recorder(*m_settings, m_clock, m_inputs);
    recorder.selectMic("scrivora_sink.monitor");
    recorder.startMicRecording();
    ASSERT_TRUE(recorder.isRecording());
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.soundLevels().size() >= 30; }, hangCeilingMs));
    recorder.pauseRecording();
    const qsizetype levelsAtPause = recorder.soundLevels().size();
    capture(700);
    EXPECT_EQ(recorder.soundLevels().size(), levelsAtPause) << "sound was taken while paused";
    recorder.resumeRecording();
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.soundLevels().size() >= levelsAtPause + 30; }, hangCeilingMs));
    recorder.stopMicRecording();
    awaitFile(recorder);

    MediaProbe file = MediaProbe::of(recorder.audioPath());
    EXPECT_EQ(file.audioStreams.value(0).channels, 2);
    EXPECT_NEAR(file.duration, recorder.duration(), 0.2);
    EXPECT_LT(MediaProbe::longestPacketGap(recorder.audioPath()), 0.1);
    // The tone after the resume; its last block may be a part block or a late one from a loaded player.
    const QList<double> levels = recorder.soundLevels();
    EXPECT_GT(*std::max_element(levels.begin() + levelsAtPause, levels.end()), 0.5) << "the resumed recording carries the tone";
}

// On a busy machine the timer's ticks come late; the time shown is the recording's own, so it never
// falls behind what the file holds. Here real time passes and a single tick comes.
TEST_F(MicrophoneRecorderTest, TheTimerShowsTheRecordingClockNotCountedTicks)
{
    using namespace std::chrono_literals;
    auto tone = playTone("ToneMaker");
    AudioRecordingVM recorder(*m_settings, m_clock, m_inputs);
    std::vector<double> shown;
    recorder.onTimeUpdate = [&](double seconds) { shown.push_back(seconds); };
    recorder.selectMic("scrivora_sink.monitor");
    recorder.startMicRecording();
    ASSERT_TRUE(recorder.isRecording());
    capture(1000);
    m_clock.advance(100ms);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_GE(shown.back(), 1.0) << "the timer counted its ticks";

    recorder.pauseRecording();
    const double atPause = recorder.currentTime();
    capture(300);
    m_clock.advance(100ms);
    EXPECT_EQ(recorder.currentTime(), atPause) << "the time ran on while paused";
    recorder.resumeRecording();
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.soundLevels().size() >= 30; }, hangCeilingMs));
    recorder.stopMicRecording();
    awaitFile(recorder);
    EXPECT_EQ(recorder.currentTime(), recorder.duration()) << "the timer does not end where the recording does";
    EXPECT_NEAR(MediaProbe::of(recorder.audioPath()).duration, recorder.currentTime(), 0.2);
}

// The list can still name a source that is gone by the time the recording starts.
class StaleInputs : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override
    {
        return {{"no_such_source", "Unplugged Microphone"}, {"scrivora_quiet.monitor", "Silent Microphone"}};
    }
};

TEST_F(MicrophoneRecorderTest, AFailedStartRemovesThePartialFile)
{
    struct Case {
        QString mic;
        bool folderExists;
    };
    const StaleInputs inputs;
    for (const Case& c : {Case{"no_such_source", true}, Case{"scrivora_quiet.monitor", false}}) {
        if (!c.folderExists)
            m_settings->setAudioSavePath(QUrl::fromLocalFile(recordings() + "/missing"));
        AudioRecordingVM recorder(*m_settings, m_clock, inputs);
        m_settings->setDefaultMicID(c.mic);
        recorder.selectDefaultMic();
        recorder.startMicRecording();
        EXPECT_FALSE(recorder.isRecording()) << c.mic.toStdString();
        EXPECT_TRUE(recorder.audioPath().isEmpty());
        EXPECT_TRUE(recordedFiles().isEmpty()) << recordedFiles().join(", ").toStdString();
        EXPECT_EQ(m_clock.pendingCount(), 0);
    }
}

// A source's block length is its own: laid whole, a 2-s block is neither cut nor laid over the one before.
TEST_F(MicrophoneRecorderTest, SourcesWithLargeOrSmallBlocksAreRecordedWhole)
{
    addToneSources();
    const ToneInputs inputs;
    for (const QString& source : {QStringLiteral("scrivora_sine"), QStringLiteral("scrivora_tone.monitor")}) {
        SCOPED_TRACE(source.toStdString());
        AudioRecordingVM recorder(*m_settings, m_clock, inputs);
        recorder.selectMic(source);
        const std::optional<Span> recorded = record([&] { recorder.startMicRecording(); return recorder.isRecording(); },
                                                    7000, [&] { recorder.stopMicRecording(); });
        ASSERT_TRUE(recorded) << recorder.errorMessage().toStdString();
        awaitFile(recorder);
        expectUnbrokenTone(recorder.audioPath(), 0, *recorded);
    }
}

// A disk that stops taking the file holds up the file alone: the recorder goes on taking sound and moving its
// meter, as the window's thread must to answer at all, and once the disk takes the file again it holds
// everything recorded.
TEST_F(MicrophoneRecorderTest, AFileTheDiskStopsTakingNeverHoldsUpTheRecorder)
{
    auto tone = playTone("ToneMaker");
    ASSERT_TRUE(QDir().mkpath(recordings()));
    StalledFile file(recordings() + "/New Recording - 2026-01-15 10-00-00.m4a");
    ASSERT_TRUE(file.opened());
    AudioRecordingVM recorder(*m_settings, m_clock, m_inputs);
    int levels = 0;
    recorder.onLevelsUpdate = [&](const QList<double>&) { ++levels; };
    recorder.selectMic("scrivora_sink.monitor");
    recorder.startMicRecording();
    ASSERT_TRUE(recorder.isRecording()) << recorder.errorMessage().toStdString();
    // Six levels a block of at least 20 ms: four seconds of sound or more, far beyond what the pipe's page holds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return file.stalled() && levels >= 1200; }, hangCeilingMs))
        << "the meter stopped while the file could not be written (" << levels << " levels)";
    file.release();
    recorder.stopMicRecording();
    awaitFile(recorder);
    ASSERT_TRUE(recorder.hasStopped());
    EXPECT_TRUE(recorder.errorMessage().isEmpty()) << recorder.errorMessage().toStdString();
    const QString kept = file.kept(m_folder.path() + "/kept.m4a");
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_NEAR(MediaProbe::of(kept).duration, recorder.duration(), 0.2) << "sound recorded during the stall was lost";
}
