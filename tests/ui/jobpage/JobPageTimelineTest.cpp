// The job page's waveform timeline driven as a person does: its blocks dragged with the mouse (with and
// without snapping, onto a neighbour, past the file's end), its keys, each change one step of the page's
// history compared field by field in the store after its undo and redo; the waveform read from a real
// file by ffmpeg, and a file without audio shown empty with the reason.
#include "PageHistoryFixture.h"

#include "HangCeiling.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "pipeline/TranscribeJobVM.h"
#include "FakeMediaBackend.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/TimelineCanvas.h"
#include "ui/jobpage/TimelineVM.h"
#include "ui/jobpage/TranscribeJobViewVM.h"
#include "ui/jobpage/undo/TranscriptHistory.h"

#include <QAccessible>
#include <QWheelEvent>
#include <QProcess>
#include <QQuickItem>
#include <QTest>

namespace {

using Stored = std::vector<std::string>;

// Both the generated tone and the job's duration take this length, so the view's full span and the
// limit a dragged block meets are the same 20 s.
constexpr double fileSeconds = 20;

// Tests speak in seconds: at() turns a time into a window pixel, drag() sends real mouse events
// there, times() reads the live segments and expectOneStep() walks the history. SetUp leaves the
// whole file in view with an empty history, and the first drag in each test relies on both.
class PageTimelineTest : public PageHistoryFixture {
protected:
    // Three segments with word times; between them gaps of 1 s and 0.5 s.
    void SetUp() override
    {
        TranscribeJob* made = makeJob({{"Alpha and beta.", 1, 3}, {"Bravo two.", 4, 6}, {"Charlie three.", 6.5, 9}});
        made->setJobStatus(JobStatus::completed);
        made->setDuration(fileSeconds);
        const QString media = onboarding.home.path() + "/timeline.wav";
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                QString("sine=frequency=200:duration=%1").arg(fileSeconds), media});
        // waitForFinished() also returns false when ffmpeg could not be started, so a missing
        // program stops the test here and not later as a waveform that never gets ready.
        ASSERT_TRUE(ffmpeg.waitForFinished(hangCeilingMs) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
        made->setUrl(QUrl::fromLocalFile(media));
        // "Bravo" 4.0-4.4 and "two." 4.6-5.8: the second segment's end sits 0.2 s after its last word.
        TranscribeSegment* bravo = made->orderedSegments().at(1);
        new TranscribeWord(bravo, 4.0f, 4.4f, " Bravo", 0.9f, 0);
        new TranscribeWord(bravo, 4.6f, 5.8f, " two.", 0.9f, 1);
        // A false result means the save went through. The segments and words have to be in the
        // store before a test takes its first stored() as the baseline.
        ASSERT_FALSE(onboarding.context->save());
        // Set before show(), so the page already opens with its timeline visible and canvas can be
        // found below.
        jobVM(made)->setShowWaveView(true);
        show(made);
        timeline = qobject_cast<TimelineVM*>(page->timeline());
        canvas = qml.find<TimelineCanvas>("timeline-canvas");
        ASSERT_TRUE(timeline && canvas);
        // The waveform is read in the background, so the loop keeps the event loop turning until
        // the state is "ready" or the ceiling runs out. The assertion after it tells the two
        // endings apart and prints the timeline's message.
        for (QDeadlineTimer ceiling(hangCeiling); timeline->state() != "ready" && !ceiling.hasExpired();)
            QTest::qWait(20);
        ASSERT_EQ(timeline->state(), "ready") << timeline->message().toStdString();
        // With 0 to 20 s spread over the canvas, each time a test drags to has a pixel inside the
        // window.
        timeline->showAll();
        qml.render();
    }

    QPoint at(double seconds) const
    {
        // QTest wants window coordinates, hence the mapping from the canvas to the scene.
        // toPoint() rounds to whole pixels, so the time really hit can differ slightly from the
        // one asked for, which pixel() allows for.
        return canvas->mapToScene(QPointF(canvas->xOf(seconds), canvas->height() / 2)).toPoint();
    }
    // Presses at one time, moves in steps to another and lets go, with these keys held throughout.
    void drag(double from, double to, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(qml.window(), Qt::LeftButton, modifiers, at(from));
        // The path is split into quarters so that the canvas sees a continuing drag: 6.0 to 5.75
        // passes 5.9375, 5.875 and 5.8125. When both times are equal, the pointer never travels
        // and the gesture amounts to a click.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseEvent(QTest::MouseMove, qml.window(), Qt::NoButton, modifiers,
                              at(from + (to - from) * step / 4));
        QTest::mouseRelease(qml.window(), Qt::LeftButton, modifiers, at(to));
        qml.processEvents();
    }
    std::pair<float, float> times(int index) const
    {
        const TranscribeSegment* segment = job->orderedSegments().at(index);
        return {segment->start(), segment->end()};
    }
    // One pixel of the view, in seconds: how far a pointer's position may round.
    double pixel() const { return timeline->secondsAcross() / canvas->width(); }
    // The change was one step, saved, and undoing and redoing it restores each state in the store.
    void expectOneStep(const Stored& before, const QString& name)
    {
        // The caller takes "before" ahead of the gesture. Comparing the two first matters, because
        // a gesture that did nothing would pass the undo and redo comparisons just as well.
        const Stored after = stored();
        EXPECT_NE(after, before);
        EXPECT_EQ(history->undoText(), "Undo " + name);
        undo();
        EXPECT_EQ(stored(), before);
        redo();
        EXPECT_EQ(stored(), after);
        // This last undo does two jobs: it shows that nothing older is left in the history, and it
        // puts the segments back so that the test can make another gesture against the same
        // baseline.
        undo();
        EXPECT_EQ(stored(), before);
        EXPECT_FALSE(history->canUndo()) << "a drag is a single step";
    }

    TimelineVM* timeline = nullptr;
    TimelineCanvas* canvas = nullptr;
};

TEST_F(PageTimelineTest, AnEdgeSnapsToAWordTimeUnlessShiftIsHeld)
{
    const Stored before = stored();
    // The block's end is let go at 5.75, 0.05 s short of where "two." ends, and lands on 5.8
    // instead of the pointer's time.
    drag(6.0, 5.75);
    EXPECT_FLOAT_EQ(times(1).second, 5.8f) << "caught by the end of \"two.\"";
    EXPECT_FLOAT_EQ(times(1).first, 4.0f);
    expectOneStep(before, "Move End");

    // The same drag again, possible because expectOneStep() has put the end back to 6.0. With no
    // snapping the result is the pointer's own time, so it is compared within a pixel and not
    // exactly.
    drag(6.0, 5.75, Qt::ShiftModifier);
    EXPECT_NEAR(times(1).second, 5.75, pixel());
    expectOneStep(before, "Move End");
}

TEST_F(PageTimelineTest, AStartSnapsToTheNeighboursEnd)
{
    const Stored before = stored();
    // Let go 0.1 s after the first segment's end at 3.0, the start closes the gap exactly, with no
    // overlap.
    drag(4.0, 3.1);
    EXPECT_FLOAT_EQ(times(1).first, 3.0f);
    EXPECT_FLOAT_EQ(times(0).second, 3.0f) << "the neighbour stays";
    expectOneStep(before, "Move Start");
}

TEST_F(PageTimelineTest, AMovedBlockStopsAtItsNeighbourAndAtTheFilesEnd)
{
    const Stored before = stored();
    // 5.0 lies well away from both edges of the 4 to 6 block, so the whole block moves. By 0.9 s
    // it would reach 6.9, but the next one starts at 6.5; the length of 2 s is kept, which gives
    // 4.5 to 6.5.
    drag(5.0, 5.9);
    EXPECT_FLOAT_EQ(times(1).first, 4.5f) << "its end stops at the next block's start";
    EXPECT_FLOAT_EQ(times(1).second, 6.5f);
    EXPECT_EQ(times(2), (std::pair{6.5f, 9.0f}));
    expectOneStep(before, "Move Segment");

    // Moved by 11.9 s the block would span 18.4 to 20.9. Its end is held at 20 and its length of
    // 2.5 s kept, so it starts at 17.5.
    drag(8.0, 19.9);
    EXPECT_EQ(times(2), (std::pair{17.5f, float(fileSeconds)})) << "a block moved past the file stops at its end";
    expectOneStep(before, "Move Segment");
}

TEST_F(PageTimelineTest, AltArrowsMoveTheCurrentSegmentsEdgesBy50Ms)
{
    const Stored before = stored();
    jobVM(job)->setCurrentSegment(job->orderedSegments().at(1));
    // The arrow keys must reach the page's shortcuts and not a text field that happens to have the
    // focus.
    leaveTextFields();
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_FLOAT_EQ(times(1).first, 4.05f);
    expectOneStep(before, "Move Start");

    // Shift picks the end instead of the start: 6.0 less 0.05 is 5.95.
    key(Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(times(1).second, 5.95f);
    expectOneStep(before, "Move End");
}

TEST_F(PageTimelineTest, AClickSeeksAndMakesTheSegmentCurrent)
{
    // Pressed and released on one spot inside the third segment, which runs from 6.5 to 9.
    drag(7.0, 7.0);
    EXPECT_EQ(jobVM(job)->currentSegment(), job->orderedSegments().at(2));
    EXPECT_FALSE(history->canUndo()) << "a click changes nothing";
}

TEST_F(PageTimelineTest, ZoomGoesFromTheWholeFileToTwoSecondsAcross)
{
    EXPECT_DOUBLE_EQ(timeline->secondsAcross(), fileSeconds);
    // Thirty notches of 120 in one event ask for far more zoom than is allowed, so the span has to
    // stop at its lower limit.
    QWheelEvent wheel(at(5.0), qml.window()->mapToGlobal(at(5.0)), {}, QPoint(0, 120 * 30), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(qml.window(), &wheel);
    EXPECT_DOUBLE_EQ(timeline->secondsAcross(), TimelineVM::narrowest);
    EXPECT_NEAR(canvas->timeAt(canvas->mapFromScene(at(5.0)).x()), 5.0, 0.05) << "the time under the pointer stays";
    canvas->forceActiveFocus();
    key(Qt::Key_0, {});
    EXPECT_DOUBLE_EQ(timeline->secondsAcross(), fileSeconds);
}

TEST_F(PageTimelineTest, TheViewFollowsPlayback)
{
    // The factor is the wanted span over the present one, anchored at 0, so the view covers just
    // the narrowest stretch at the start of the file and playback can run out of it.
    timeline->zoomBy(TimelineVM::narrowest / timeline->secondsAcross(), 0);
    ASSERT_DOUBLE_EQ(timeline->viewStart(), 0);
    player(page)->togglePlayPause();
    // The fake backend leaves seeks pending until told to finish them, and playback is checked
    // only after that.
    backend(page)->finishAllSeeks();
    ASSERT_TRUE(jobVM(job)->isPlaying());
    // 7.0 s falls in the third segment, hence index 2 below. The test moves the backend's clock by
    // hand and lets tick() pass the new time on.
    backend(page)->clock = 7.0;
    tick();
    const double shown = timeline->playhead();
    EXPECT_GE(shown, timeline->viewStart());
    EXPECT_LE(shown, timeline->viewStart() + timeline->secondsAcross());
    EXPECT_EQ(timeline->currentIndex(), 2) << "the segment heard is the one marked";
}

// The keyboard reaches what the pointer does: the segments one by one, the playhead, the zoom.
TEST_F(PageTimelineTest, KeysPickSegmentsAndSeek)
{
    canvas->forceActiveFocus();
    // Nothing is current at first, so the first press picks the first segment and the second press
    // moves on to index 1.
    key(Qt::Key_Right, {});
    key(Qt::Key_Right, {});
    EXPECT_EQ(jobVM(job)->currentSegment(), job->orderedSegments().at(1));
    key(Qt::Key_Return, {});
    backend(page)->finishAllSeeks();
    EXPECT_DOUBLE_EQ(backend(page)->clock, 4.0) << "the playhead at the segment's start";
    // One press halves the span, from 20 s to 10 s.
    key(Qt::Key_Plus, {});
    EXPECT_DOUBLE_EQ(timeline->secondsAcross(), fileSeconds / 2);
    EXPECT_FALSE(history->canUndo());
}

// On the bus the timeline is a list of its segments with their times.
TEST_F(PageTimelineTest, TheBusListsEverySegmentWithItsTimes)
{
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(canvas);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 3);
    EXPECT_EQ(list->child(1)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), "00:04.00 to 00:06.00: Bravo two.");
    EXPECT_EQ(list->child(2)->text(QAccessible::Description), "");

    // Too short to read: the rule it breaks is said with it.
    job->orderedSegments().at(2)->setEnd(6.7f);
    // The edit was made straight on the model, so the canvas has to take it in and be drawn before
    // the list is queried afresh. The segment now lasts 6.7 - 6.5 = 0.2 s, under the 0.8 s named
    // in the description.
    qml.processEvents();
    qml.render();
    list = QAccessible::queryAccessibleInterface(canvas);
    ASSERT_EQ(list->childCount(), 3);
    EXPECT_EQ(list->child(2)->text(QAccessible::Name), "00:06.50 to 00:06.70: Charlie three.");
    const QString broken = list->child(2)->text(QAccessible::Description);
    EXPECT_TRUE(broken.contains("Duration: 0.20 s, shorter than 0.80 s.")) << broken.toStdString();
}

using PageTimelineEmptyTest = PageHistoryFixture;

// These tests use the base fixture without the waveform setup above, so the timeline starts hidden
// and each test makes its own job.
TEST_F(PageTimelineEmptyTest, TheToolbarButtonShowsAndHidesTheTimeline)
{
    show(makeJob({{"Alpha.", 0, 1}}));
    EXPECT_FALSE(item("timeline")->isVisible());
    qml.click(item("timeline-toggle"));
    qml.render();
    EXPECT_TRUE(jobVM(job)->showWaveView());
    EXPECT_TRUE(item("timeline")->isVisible());
    EXPECT_NE(qobject_cast<TimelineVM*>(page->timeline())->state(), "idle") << "shown, it reads the waveform";
    qml.click(item("timeline-toggle"));
    qml.render();
    EXPECT_FALSE(item("timeline")->isVisible());
}

TEST_F(PageTimelineEmptyTest, AFileWithoutAudioShowsTheTimelineEmptyWithTheReason)
{
    TranscribeJob* made = makeJob({{"Alpha.", 0, 1}}, JobType::video);
    const QString media = onboarding.home.path() + "/picture-only.mp4";
    QProcess ffmpeg;
    // testsrc yields only a picture and no sound input is given, so the file is a valid video
    // without an audio stream.
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=5", "-c:v",
                            "mpeg4", media});
    ASSERT_TRUE(ffmpeg.waitForFinished(hangCeilingMs) && ffmpeg.exitCode() == 0);
    made->setUrl(QUrl::fromLocalFile(media));
    jobVM(made)->setShowWaveView(true);
    show(made);
    auto* timeline = qobject_cast<TimelineVM*>(page->timeline());
    // Waits for "loading" to end, not for "ready", because this file never gets there.
    for (QDeadlineTimer ceiling(hangCeiling); timeline->state() == "loading" && !ceiling.hasExpired();)
        QTest::qWait(20);
    EXPECT_EQ(timeline->state(), "empty");
    qml.render();
    EXPECT_EQ(item("timeline-message")->property("text").toString(), "The media has no audio track.");
    EXPECT_TRUE(item("timeline-message")->isVisible());
}

} // namespace
