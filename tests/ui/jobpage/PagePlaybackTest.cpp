// The job page as the application shows it, playing a generated recording through the real media player
// into a private sound server's null sink, on real timers: the playhead follows the audio as it plays, and
// what the sink receives is the file's own sound at its own pace. Skipped only where pulseaudio is not
// installed.
#include "HangCeiling.h"
#include "MainWindowFixture.h"
#include "OnboardingFixture.h"
#include "PulseServer.h"
#include "QmlHarness.h"
#include "RealPlayerWindow.h"
#include "SinkRecording.h"

#include "capture/M4aWriter.h"
#include "model/QtScheduler.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/MediaDuration.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/QtMediaBackend.h"
#include "ui/jobpage/TranscribeJobViewVM.h"
#include "ui/shell/GlobalContextVM.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

namespace {

// The recording: 100 ms bursts of a 1 kHz tone at these times, silence between them, at uneven
// intervals so that no burst can pass for another.
constexpr double burstStarts[] = {0.0, 0.6, 1.75, 3.0, 4.4, 6.25, 8.0, 9.1, 10.3};

QString burstsExpression()
{
    QStringList spans;
    for (double start : burstStarts)
        spans << QString("between(t\\,%1\\,%2)").arg(start).arg(start + 0.1);
    return "aevalsrc=0.5*sin(2*PI*1000*t)*(" + spans.join('+') + "):s=44100:d=11";
}

// Runs the event loop as the application does until `done` holds, for the playback tests that time the
// sound: QTest's waits take one turn per 10 ms, which hands the player its GStreamer messages one per turn,
// so a load takes it hundreds of ms longer than in the application.
bool runUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(hangCeilingMs, &loop, &QEventLoop::quit);
    poll.start(10);
    if (!done())
        loop.exec();
    return done();
}

std::string listed(const std::vector<double>& times)
{
    std::ostringstream text;
    for (double t : times)
        text << t << " s ";
    return text.str();
}

class PagePlaybackTest : public ::testing::Test, public RealPlayerWindow {
protected:
    void SetUp() override
    {
        if (!PulseServer::installed())
            GTEST_SKIP() << "pulseaudio is not installed";
        ASSERT_TRUE(server.ready()) << "the private sound server did not start";
        ASSERT_FALSE(QMediaDevices::audioOutputs().isEmpty()) << "the player sees no output on the private sound server";
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", burstsExpression(), mediaPath()});
        ASSERT_TRUE(ffmpeg.waitForFinished(hangCeilingMs) && ffmpeg.exitCode() == 0)
            << ffmpeg.readAllStandardError().toStdString();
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
    MediaPlayerController* open(const QString& length = "00:11")
    {
        auto* page = qobject_cast<TranscribeJobViewVM*>(window.jobPages->pageFor(job));
        EXPECT_TRUE(qml.load("TranscribeJobView", {{"pageVM", QVariant::fromValue<QObject*>(page)}}, QSize(1200, 770)))
            << qml.warnings().join("\n").toStdString();
        auto* player = qobject_cast<MediaPlayerController*>(page->player());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !player->timeText().endsWith("--:--"); }, hangCeilingMs));
        EXPECT_TRUE(player->timeText().endsWith(length)) << player->timeText().toStdString();
        return player;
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

// A user reads the page before playing, then presses Play or plays a segment. The wait must not carry
// into the playback: the player once sent the sound as late as the page had sat open, or about two
// seconds late, then dropped sound to catch up, so the speech ran fast; and a segment played first
// started at 00:00. Recorded at the sink, the sound starts at its place soon after the press and every
// burst that follows comes at the file's own interval from the first.
struct SatOpen {
    const char* label;
    int waitMs;
    // Played from the second segment, which starts with a burst; otherwise from 00:00 by Play.
    bool fromSegment;
    // The file had played to its end before the page sat: Play once ran the time in silence then.
    bool afterTheEnd = false;
};

class PlayAfterThePageSatOpen : public PagePlaybackTest, public ::testing::WithParamInterface<SatOpen> {};

TEST_P(PlayAfterThePageSatOpen, TheSinkGetsTheFileAtItsOwnPaceFromThePress)
{
    SinkRecording sink;
    ASSERT_TRUE(sink.start()) << "parec records nothing from the null sink";
    open();
    TranscribeJobVM* jobVM = window.jobList->getTranscribeJobVM(job);
    QQuickItem* play = qml.item("play-pause");
    if (GetParam().afterTheEnd) {
        qml.click(play);
        ASSERT_TRUE(runUntil([&] { return jobVM->isPlaying(); })) << "the page plays";
        ASSERT_TRUE(runUntil([&] { return !jobVM->isPlaying(); })) << "the end returns to Play";
    }
    QElapsedTimer sitting;
    sitting.start();
    runUntil([&] { return sitting.elapsed() >= GetParam().waitMs; });

    sink.mark();
    if (GetParam().fromSegment)
        jobVM->setJumpSegment(job->orderedSegments().at(1));
    else
        qml.click(play);
    ASSERT_TRUE(runUntil([&] { return jobVM->isPlaying(); })) << "the page plays";
    ASSERT_TRUE(runUntil([&] { return !jobVM->isPlaying(); })) << "the end returns to Play";
    // The sink hands the last block to the monitor after the player has seen the end.
    const double endHeard = sink.wallSecondsSinceMark() + 0.2;
    ASSERT_TRUE(runUntil([&] { return sink.secondsSinceMark() >= endHeard; }));

    const double from = GetParam().fromSegment ? job->orderedSegments().at(1)->start() : 0.0;
    std::vector<double> expected;
    for (double start : burstStarts)
        if (start >= from)
            expected.push_back(start - from);
    const std::vector<double> heard = sink.onsetsSinceMark();
    ASSERT_EQ(heard.size(), expected.size())
        << "heard bursts at " << listed(heard) << "after the press; the file has them at " << listed(expected);
    // The sound takes 0.2 to 0.3 s on a quiet machine, the sink's latency included; the bound is where only
    // the fault it is for reaches, a start that waited on an old clock or a stream that sat corked (about
    // two seconds late), so that a busy machine starving the player's sound thread cannot fail it.
    EXPECT_LE(heard.front() - expected.front(), 1.0) << "the sound started " << heard.front() << " s after the press";
    // The monitor gets the player's samples as the sink mixed them, so intervals hold to the sample. A player
    // slaved to another clock than its sound's drops sound 20 ms or more at a time to catch up with it (it
    // dropped 40 ms at once on a sink at a desktop's latency), so an interval off by 20 ms is sound lost.
    constexpr double tolerance = 0.02;
    for (size_t i = 1; i < heard.size(); ++i)
        EXPECT_NEAR(heard[i] - heard.front(), expected[i] - expected.front(), tolerance)
            << "burst " << i << "; heard at " << listed(heard) << "after the press; the file has them at "
            << listed(expected);
}

constexpr SatOpen satOpen[] = {
    {"PlayAfter1s", 1000, false},
    {"PlayAfter15s", 15000, false},
    {"SegmentAfter1s", 1000, true},
    {"SegmentAfter15s", 15000, true},
    {"PlayAgainAfterTheEnd", 1000, false, true},
    {"SegmentAfterTheEnd", 1000, true, true},
};

INSTANTIATE_TEST_SUITE_P(PagePlayback, PlayAfterThePageSatOpen, ::testing::ValuesIn(satOpen),
                         [](const auto& tested) { return std::string(tested.param.label); });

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

// A recording is written in fragments; one whose sound stopped coming before its end has the rest as one
// long silent fragment, and the player reckons the length only to that fragment's start (19.26 s here). The
// page shows the length read from the whole file, as the job list does.
TEST_F(PagePlaybackTest, ARecordingShowsItsWholeLength)
{
    const QString path = onboarding.home.path() + "/recording.m4a";
    {
        Result<std::unique_ptr<M4aWriter>> writer = M4aWriter::create(path, {{48000, 1, 128000}});
        ASSERT_TRUE(writer) << writer.error().description.toStdString();
        std::vector<float> tone(4800);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.3f * std::sin(float(i) * 0.06f);
        for (qint64 tenth = 0; tenth < 195; ++tenth)
            ASSERT_FALSE(writer.value()->write(0, tone.data(), int(tone.size()), tenth * 100000));
        ASSERT_FALSE(writer.value()->finish(20960000));
    }
    job->setUrl(QUrl::fromLocalFile(path));
    bool read = false;
    QObject context;
    MediaDuration::readInto(*job, path, &context, [&] { read = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return read; }, hangCeilingMs));
    ASSERT_NEAR(job->duration().value_or(0), 20.96, 0.05) << "the length the job list shows";

    MediaPlayerController* player = open("00:20");
    EXPECT_NEAR(player->duration(), 20.96f, 0.05f) << "the slider spans the whole recording";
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

// The page with keys alone: Space plays and pauses, Shift+Right and Shift+Left seek five seconds either way,
// Tab reaches the transcript, Down moves to the third segment, Return edits it and keeps the correction, the
// focus comes back to the transcript, and Ctrl+Z takes the correction back; F2 edits as Return does.
TEST_F(PagePlaybackTest, ThePageWorksWithKeysAlone)
{
    MediaPlayerController* player = open();
    TranscribeJobVM* jobVM = window.jobList->getTranscribeJobVM(job);
    QQuickWindow* shown = qml.window();
    shown->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown, hangCeilingMs));
    // A row of the transcript has the focus the list gives it, and no name of its own.
    const auto focusedName = [&] {
        QQuickItem* focused = shown->activeFocusItem();
        if (focused && focused->objectName().isEmpty() && focused->parentItem()
            && focused->parentItem()->parentItem() && focused->parentItem()->parentItem()->objectName() == "segment-list")
            return QStringLiteral("segment-list");
        return focused ? focused->objectName() : QString();
    };

    QTest::keyClick(shown, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobVM->isPlaying() && player->currentTime() > 0.2f; }, hangCeilingMs))
        << "Space never played, with the focus on '" << focusedName().toStdString() << "'";
    QTest::keyClick(shown, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jobVM->isPlaying(); }, hangCeilingMs))
        << "Space never paused, with the focus on '" << focusedName().toStdString() << "'";

    // Paused, the playhead stands where the seek put it; the player reports whole milliseconds.
    const float pausedAt = player->currentTime();
    QTest::keyClick(shown, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(player->currentTime() - (pausedAt + 5)) < 0.01f; }, hangCeilingMs))
        << player->currentTime() << " after " << pausedAt;
    for (int press = 0; press < 2; ++press)
        QTest::keyClick(shown, Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentTime() == 0.0f; }, hangCeilingMs))
        << "a seek stops at the start: " << player->currentTime();
    EXPECT_FALSE(jobVM->isPlaying()) << "seeking leaves a paused player paused";

    for (int press = 0; press < 40 && focusedName() != "segment-list"; ++press)
        QTest::keyClick(shown, Qt::Key_Tab);
    ASSERT_EQ(focusedName(), "segment-list") << "Tab reaches the transcript";
    auto* list = qml.find<QQuickItem>("segment-list");
    EXPECT_EQ(list->property("currentIndex").toInt(), 0) << "before any segment plays, the keys start at the first";
    QTest::keyClick(shown, Qt::Key_Down);
    QTest::keyClick(shown, Qt::Key_Down);
    ASSERT_EQ(list->property("currentIndex").toInt(), 2);
    TranscribeSegment* third = job->orderedSegments().at(2);
    ASSERT_EQ(third->text(), "Three");

    QTest::keyClick(shown, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == "text-field"; }, hangCeilingMs)) << "Return edits the segment";
    QTest::keyClick(shown, Qt::Key_A, Qt::ControlModifier);
    for (const QChar typed : QString("Tree"))
        QTest::keyClick(shown, typed.toLatin1());
    QTest::keyClick(shown, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return third->text() == "Tree"; }, hangCeilingMs)) << third->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == "segment-list"; }, hangCeilingMs))
        << "the focus is back on the transcript, not lost: " << focusedName().toStdString();
    EXPECT_EQ(list->property("currentIndex").toInt(), 2);

    QTest::keyClick(shown, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return third->text() == "Three"; }, hangCeilingMs)) << third->text().toStdString();

    QTest::keyClick(shown, Qt::Key_Up);
    QTest::keyClick(shown, Qt::Key_F2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusedName() == "text-field"; }, hangCeilingMs)) << "F2 edits too";
    QTest::keyClick(shown, Qt::Key_Return);
    EXPECT_EQ(job->orderedSegments().at(1)->text(), "Two") << "Return with nothing typed changes nothing";
}

} // namespace
