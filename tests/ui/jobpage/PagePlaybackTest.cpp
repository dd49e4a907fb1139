// The job page as the application shows it, playing a generated recording through the real media player
// into a private sound server's null sink, on real timers: the playhead follows the audio as it plays.
// Skipped only where pulseaudio is not installed.
#include "HangCeiling.h"
#include "MainWindowFixture.h"
#include "OnboardingFixture.h"
#include "PulseServer.h"
#include "QmlHarness.h"
#include "RealPlayerWindow.h"

#include "model/QtScheduler.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/QtMediaBackend.h"
#include "ui/jobpage/TranscribeJobViewVM.h"
#include "ui/shell/GlobalContextVM.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

class PagePlaybackTest : public ::testing::Test, public RealPlayerWindow {
protected:
    void SetUp() override
    {
        if (!PulseServer::installed())
            GTEST_SKIP() << "pulseaudio is not installed";
        ASSERT_TRUE(toneReady(mediaPath(), 11));
        ASSERT_FALSE(QMediaDevices::audioOutputs().isEmpty()) << "the player sees no output on the private sound server";
        job = new TranscribeJob(JobType::audio, "meeting", "", "");
        onboarding.context->insert(job);
        job->setUrl(QUrl::fromLocalFile(mediaPath()));
        qint64 position = 0;
        for (const auto& [text, start, end] : {std::tuple{"One", 0.5f, 3.0f}, {"Two", 3.0f, 6.0f}, {"Three", 8.0f, 10.0f}})
            new TranscribeSegment(text, job, start, end, end - start, position++);
        job->setJobStatus(JobStatus::completed);
        ASSERT_FALSE(onboarding.context->save());
        window.jobList->prependJob(job);
        window.exposeTo(qml);
    }

    QString mediaPath() const { return onboarding.home.path() + "/meeting.wav"; }
    // Opens the job's page as the window does and waits for the media's length.
    MediaPlayerController* open()
    {
        auto* page = qobject_cast<TranscribeJobViewVM*>(window.jobPages->pageFor(job));
        EXPECT_TRUE(qml.load("TranscribeJobView", {{"pageVM", QVariant::fromValue<QObject*>(page)}}, QSize(1200, 770)))
            << qml.warnings().join("\n").toStdString();
        auto* player = qobject_cast<MediaPlayerController*>(page->player());
        EXPECT_TRUE(QTest::qWaitFor([&] { return player->timeText().endsWith("00:11"); }, hangCeilingMs))
            << player->timeText().toStdString();
        return player;
    }

    // From now until the end, sampled every tenth of a second, the position is where `from` and the wall
    // clock since now put it, within half the wait before playing.
    void followsTheWallClock(MediaPlayerController& player, double from)
    {
        constexpr double bound = readingMs / 2000.0;
        TranscribeJobVM* jobVM = window.jobList->getTranscribeJobVM(job);
        QElapsedTimer wall;
        wall.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return jobVM->isPlaying(); }, hangCeilingMs)) << "the page plays";
        double lastPosition = from;
        double lastAt = 0;
        while (wall.elapsed() < hangCeilingMs) {
            QTest::qWait(100);
            const double position = player.backend().position();
            const double at = wall.elapsed() / 1000.0;
            if (!jobVM->isPlaying() || position > 10.5)
                break;
            ASSERT_LT(position - lastPosition, at - lastAt + bound)
                << "jumped from " << lastPosition << " s to " << position << " s in " << at - lastAt << " s";
            ASSERT_GT(position, from + at - bound) << "still at " << position << " s after " << at << " s";
            lastPosition = position;
            lastAt = at;
        }
        EXPECT_GT(lastPosition, 9.0) << "the audio played to its end";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !jobVM->isPlaying(); }, hangCeilingMs)) << "the end returns to Play";
    }

    // Opens the page, spoils the file, presses Play: the page shows why nothing plays.
    void failsToPlayAfter(const std::function<bool()>& spoil)
    {
        open();
        TranscribeJobVM* jobVM = window.jobList->getTranscribeJobVM(job);
        ASSERT_TRUE(spoil());
        testing::internal::CaptureStdout();
        qml.click(qml.item("play-pause"));
        QQuickItem* notice = qml.item("missing-file");
        const bool shown = QTest::qWaitFor([&] { return notice->isVisible(); }, hangCeilingMs);
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(shown) << "the page says so";
        EXPECT_FALSE(jobVM->isPlaying());
        EXPECT_EQ(qml.item("missing-title")->property("text").toString(), "Cannot Play Media");
        const QString text = qml.item("missing-text")->property("text").toString();
        const QString lead = "The media file could not be played: ";
        EXPECT_TRUE(text.startsWith(lead) && text.size() > lead.size()) << text.toStdString();
        EXPECT_EQ(log, ("Failed to play media: " + text.mid(lead.size()) + "\n").toStdString());
        EXPECT_FALSE(qml.item("play-pause")->isEnabled()) << "nothing is left to play";
        // The player warns of the failure too; no view may.
        for (const QString& warning : qml.takeWarnings())
            EXPECT_FALSE(warning.startsWith("qrc:")) << warning.toStdString();
    }

    static constexpr int readingMs = 10000;
    QmlHarness qml;
    TranscribeJob* job = nullptr;
};

// Once the audio has started, every shown position stays within a second of where the wall clock puts the
// audio (the player itself may take a moment to start) and never goes back, and the time text shows it.
// The label is looked up once: a look-up runs the event loop, where a tick may move the time between
// reading the text and reading the player.
TEST_F(PagePlaybackTest, ThePlayheadFollowsTheAudioWithTheWallClock)
{
    MediaPlayerController* player = open();
    TranscribeJobVM* jobVM = window.jobList->getTranscribeJobVM(job);
    QQuickItem* timeText = qml.item("time-text");
    qml.click(qml.item("play-pause"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentTime() > 0.5f; }, hangCeilingMs)) << "the audio starts";
    const float startedAt = player->currentTime();
    float lastShown = startedAt;
    QElapsedTimer wall;
    wall.start();
    int samples = 0;
    while (jobVM->isPlaying() && wall.elapsed() < hangCeilingMs) {
        QTest::qWait(100);
        qml.render();
        const double expected = startedAt + wall.elapsed() / 1000.0;
        if (!jobVM->isPlaying() || expected > 10.5)
            break;
        ++samples;
        ASSERT_NEAR(player->currentTime(), expected, 1.0) << "after " << wall.elapsed() << " ms";
        ASSERT_GE(player->currentTime(), lastShown) << "the time went back after " << wall.elapsed() << " ms";
        lastShown = player->currentTime();
        EXPECT_EQ(timeText->property("text").toString(), player->timeText());
    }
    EXPECT_GT(samples, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jobVM->isPlaying(); }, hangCeilingMs)) << "the end returns to Play";
    EXPECT_GE(wall.elapsed() / 1000.0 + startedAt, 10.0) << "the audio took its own length";
}

// A user reads the page before playing. The wait must not carry into the playback: the player once sent
// the audio to the sound server as late as the page had sat open, so the time stood at 00:00, then jumped
// over all that was never heard. From the press on, the position neither gains on the wall clock nor lags
// it by half the wait (the sound server's own start takes up to two seconds when idle).
TEST_F(PagePlaybackTest, PlayAfterThePageSatOpenFollowsTheWallClockFromThePress)
{
    MediaPlayerController* player = open();
    QTest::qWait(readingMs);
    qml.click(qml.item("play-pause"));
    followsTheWallClock(*player, 0);
}

// Playing a segment first, after the same wait, starts the audio at the segment.
TEST_F(PagePlaybackTest, PlayingASegmentAfterThePageSatOpenStartsThere)
{
    MediaPlayerController* player = open();
    QTest::qWait(readingMs);
    window.jobList->getTranscribeJobVM(job)->setJumpSegment(job->orderedSegments().at(1));
    followsTheWallClock(*player, 3);
}

// The file loaded when the page opened, then went or was spoilt before the first Play, which loads it
// again: the page stops and says in place of the media that the file cannot be played, and why.
TEST_F(PagePlaybackTest, AFileRemovedBeforeTheFirstPlayIsShownNotToPlayWithItsReason)
{
    failsToPlayAfter([this] { return QFile::remove(mediaPath()); });
}

TEST_F(PagePlaybackTest, AFileSpoiltBeforeTheFirstPlayIsShownNotToPlayWithItsReason)
{
    failsToPlayAfter([this] {
        QFile file(mediaPath());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("not a sound\n") > 0;
    });
}

// The last segment was current when the page was left (played or edited there); the page opens again at
// 00:00, and what it highlights and shows is what is at 00:00.
TEST_F(PagePlaybackTest, AReopenedPageShowsTheSegmentAtThePlayhead)
{
    TranscribeJobVM* jobVM = window.jobList->getTranscribeJobVM(job);
    window.jobPages->pageFor(job);
    jobVM->setCurrentSegment(job->orderedSegments().last());
    jobVM->setSliderCurrentTime(9);
    window.jobPages->pageFor(nullptr);
    qml.processEvents();

    MediaPlayerController* player = open();
    EXPECT_EQ(player->timeText(), "00:00 / 00:11");
    EXPECT_EQ(jobVM->currentSegment(), nullptr);
    EXPECT_EQ(qml.item("segment-text")->property("text").toString(), "");
    EXPECT_FLOAT_EQ(jobVM->sliderCurrentTime(), 0);
}

} // namespace
