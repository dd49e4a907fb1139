// The player on a scripted clock: which segment is current at which time, jumps, the transport
// buttons, the rate, the end of the media, a missing file, a duration that cannot be read and media that
// fails to play.
#include "JobPageFixture.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/JobPages.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/SegmentLookup.h"
#include "ui/jobpage/TranscribeJobViewVM.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace {

// A [1, 3], B [3, 5], a gap, C [6, 8]; the media lasts 10 s.
const std::vector<PageSegment> threeSegments{{"Alpha", 1, 3, "Alfa"}, {"Bravo", 3, 5}, {"Charlie", 6, 8, ""}};

// Each test starts with the page of one job open on a fake backend that has reported 10 s, paused
// at 0. A test sets media->clock, calls tick(), then compares what the controller and the job's
// view model say, since both hold the time and must agree.
class PlayerTest : public JobPageFixture {
protected:
    void SetUp() override
    {
        job = makeJob(threeSegments);
        page = openPage(job);
        ASSERT_TRUE(page);
        controller = player(page);
        media = backend(page);
        vm = jobVM(job);
        media->reportDuration(10);
        segments = job->orderedSegments();
    }

    // Puts the position at t the way a dragged slider does.
    void placeAt(double t)
    {
        controller->setSliding(true);
        controller->setSliderValue(float(t));
        controller->setSliding(false);
        media->finishAllSeeks();
        // Drops the seeks made by the placing itself, so that whatever the log holds afterwards
        // came from the button under test.
        media->seekLog.clear();
    }

    // Gives "none" for no segment, so a table can hold the expected result as plain text.
    QString currentText() const { return vm->currentSegment() ? vm->currentSegment()->text() : QString("none"); }

    TranscribeJob* job = nullptr;
    TranscribeJobViewVM* page = nullptr;
    MediaPlayerController* controller = nullptr;
    FakeMediaBackend* media = nullptr;
    TranscribeJobVM* vm = nullptr;
    QList<TranscribeSegment*> segments;
};

TEST_F(PlayerTest, SegmentOwnsTheTimeAfterItsStartUpToItsEnd)
{
    // A segment's start is exclusive and its end inclusive. At 3.0, where Alpha ends and Bravo
    // starts, Alpha still owns the time and Bravo takes over at 3.0001; at 6.0 Bravo is long over
    // and Charlie has not begun, so nothing is found.
    const struct {
        double t;
        const char* expected;
    } cases[] = {
        {0.5, "none"},   {1.0, "none"},    {1.0001, "Alpha"}, {3.0, "Alpha"},  {3.0001, "Bravo"},
        {5.0, "Bravo"},  {5.5, "none"},    {6.0, "none"},     {8.0, "Charlie"}, {8.0001, "none"},
    };
    for (const auto& c : cases) {
        TranscribeSegment* found = SegmentLookup::findSegmentAtTime(segments, c.t);
        EXPECT_EQ(found ? found->text() : QString("none"), c.expected) << "t = " << c.t;
    }
    EXPECT_EQ(SegmentLookup::findSegmentAtTime({}, 2.0), nullptr);
}

TEST_F(PlayerTest, TicksRunATenthAheadOfThePlayer)
{
    // Playback has to be on first, because ticks on a paused player are ignored.
    controller->togglePlayPause();
    // The lookup uses the clock plus 0.1. A clock of 0.8125 gives 0.9125, still before Alpha,
    // while 0.9375 gives 1.0375, inside it; 2.9375 gives 3.0375 and so already Bravo; 7.9375 gives
    // 8.0375, just past Charlie's end.
    const struct {
        double clock;
        const char* expected;
    } cases[] = {
        {0.8125, "none"}, {0.9375, "Alpha"}, {2.875, "Alpha"}, {2.9375, "Bravo"},
        {4.875, "Bravo"}, {4.9375, "none"},  {6.5, "Charlie"}, {7.9375, "none"},
    };
    for (const auto& c : cases) {
        media->clock = c.clock;
        tick();
        EXPECT_EQ(currentText(), c.expected) << "clock " << c.clock;
        EXPECT_FLOAT_EQ(controller->currentTime(), float(c.clock + 0.1));
        EXPECT_FLOAT_EQ(vm->sliderCurrentTime(), float(c.clock + 0.1));
    }
}

TEST_F(PlayerTest, PausedTicksChangeNothing)
{
    // Were these ticks counted, the time would be 2.1 and Alpha would be current.
    media->clock = 2;
    tick(3);
    EXPECT_EQ(vm->currentSegment(), nullptr);
    EXPECT_EQ(controller->currentTime(), 0.0f);
}

TEST_F(PlayerTest, GapsClearTheSegmentButVideoKeepsTheLastSubtitle)
{
    job->setShowTranslate(true);
    controller->togglePlayPause();
    media->clock = 2;
    tick();
    EXPECT_EQ(controller->currentSubtitle(), "Alpha\nAlfa");
    EXPECT_EQ(controller->translationText(), "Alfa");
    // 5.6 with the lead, in the gap between Bravo and Charlie. The segment text empties, but the
    // overlay holds on to the last subtitle it had.
    media->clock = 5.5;
    tick();
    EXPECT_EQ(vm->currentSegment(), nullptr);
    EXPECT_EQ(controller->segmentText(), "");
    EXPECT_EQ(controller->overlayText(), "Alpha\nAlfa");
    // An empty translation leaves a line break the overlay trims away.
    media->clock = 7;
    tick();
    EXPECT_EQ(controller->currentSubtitle(), "Charlie\n");
    EXPECT_EQ(controller->overlayText(), "Charlie");
    // The switch acts on the overlay at once, with no tick in between.
    job->setShowVideoSubtitle(false);
    EXPECT_EQ(controller->overlayText(), "");
}

TEST_F(PlayerTest, TheSubtitleShowsTheSegmentAsEditedEvenThroughAGap)
{
    job->setShowTranslate(true);
    controller->togglePlayPause();
    media->clock = 2;
    tick();
    QSignalSpy changes(controller, &MediaPlayerController::changed);
    // No tick follows, so the new text can reach the overlay only through the segment's own
    // change, which the controller must pass on as changed().
    segments.at(0)->setText("Alpha edited");
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(controller->overlayText(), "Alpha edited\nAlfa");
    media->clock = 5.5;
    tick();
    // No segment is current here, yet the subtitle kept through the gap still follows Alpha, its
    // translation included.
    segments.at(0)->setTranslatedText(QString("Alfa editado"));
    EXPECT_EQ(controller->overlayText(), "Alpha edited\nAlfa editado");
    job->setShowTranslate(false);
    EXPECT_EQ(controller->overlayText(), "Alpha edited");

    media->clock = 7;
    tick();
    // Charlie has replaced Alpha as the source of the subtitle, so a later edit of Alpha must not
    // bring it back.
    segments.at(0)->setText("Alpha again");
    EXPECT_EQ(controller->overlayText(), "Charlie");
}

TEST_F(PlayerTest, JumpToAnotherSegmentSeeksThenPlaysAtTheChosenRate)
{
    controller->setPlaybackRate(1.5f);
    vm->setJumpSegment(segments.at(1));
    ASSERT_EQ(media->seeks.size(), 1);
    EXPECT_DOUBLE_EQ(media->seeks.first().seconds, 3.0);
    // Playback waits for the seek to be answered; starting earlier would sound the old position.
    EXPECT_FALSE(media->isRunning());
    media->finishSeek();
    EXPECT_EQ(vm->jumpSegment(), nullptr);
    // The time is the segment's exact start, without the tenth that ticks add.
    EXPECT_FLOAT_EQ(controller->currentTime(), 3.0f);
    EXPECT_FLOAT_EQ(vm->sliderCurrentTime(), 3.0f);
    // A lookup at exactly 3.0 gives Alpha, whose end is inclusive, so Bravo here shows that the
    // requested segment wins over what the lookup would say.
    EXPECT_EQ(currentText(), "Bravo"); // the video subtitle is on by default
    EXPECT_FALSE(vm->isPlaying());
    // The start is put off on the scripted clock after the seek is answered; 50 ms is enough to
    // bring it about.
    onboarding.clock.advance(std::chrono::milliseconds(50));
    EXPECT_TRUE(vm->isPlaying());
    EXPECT_DOUBLE_EQ(media->lastPlayRate, 1.5);
}

TEST_F(PlayerTest, InterruptedSeekKeepsTheRequest)
{
    vm->setJumpSegment(segments.at(2));
    // False answers the seek as interrupted. The request then stays set, and no start is
    // scheduled: even 100 ms, twice the wait that starts playback after a finished seek, leaves
    // the player paused.
    media->finishSeek(false);
    EXPECT_EQ(vm->jumpSegment(), segments.at(2));
    onboarding.clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(vm->isPlaying());
}

TEST_F(PlayerTest, JumpToTheCurrentSegmentTogglesWithoutSeeking)
{
    controller->setPlaybackRate(2.0f);
    // With Alpha already current, a request for it means play or pause, not a jump.
    vm->setCurrentSegment(segments.at(0));
    vm->setJumpSegment(segments.at(0));
    EXPECT_TRUE(media->seeks.isEmpty());
    EXPECT_TRUE(vm->isPlaying());
    EXPECT_DOUBLE_EQ(media->lastPlayRate, 1.0); // the plain resume ignores the menu's rate
    EXPECT_EQ(vm->jumpSegment(), nullptr);
    // The same request works a second time because the first was cleared once handled; now it
    // pauses.
    vm->setJumpSegment(segments.at(0));
    EXPECT_FALSE(vm->isPlaying());
    EXPECT_FALSE(media->isRunning());
}

TEST_F(PlayerTest, RequestLeftFromBeforeThePlayerIsDroppedSoTheNextPlayFires)
{
    // Closes the page, so the next request finds no player to serve it. The fixture's page,
    // controller and media belong to the closed page, and the test goes on with the new ones only.
    window.jobPages->pageFor(nullptr);
    vm->setJumpSegment(segments.at(1));
    TranscribeJobViewVM* again = openPage(job);
    FakeMediaBackend* fresh = backend(again);
    EXPECT_EQ(vm->jumpSegment(), nullptr);
    EXPECT_TRUE(fresh->seeks.isEmpty());
    // The same segment as the leftover request. Had that one stayed set, this would change nothing
    // in the view model.
    vm->setJumpSegment(segments.at(1));
    ASSERT_EQ(fresh->seeks.size(), 1);
    EXPECT_DOUBLE_EQ(fresh->seeks.first().seconds, 3.0);
}

TEST_F(PlayerTest, PreviousAndNextSegment)
{
    // Previous goes to the start of the segment before the current one, from a gap to the one just
    // passed (5.5 to 3.0), and from the first segment to 0. Next goes to the following start, and
    // from the last segment to the end at 10. Before the first segment, Previous does nothing, as
    // does Next after the last.
    const struct {
        double at;
        bool forward;
        std::optional<double> seekTo;
    } cases[] = {
        {2.0, false, 0.0},  {0.5, false, std::nullopt}, {4.0, false, 1.0}, {5.5, false, 3.0}, {9.0, false, 6.0},
        {7.0, true, 10.0},  {9.0, true, std::nullopt},  {0.5, true, 1.0},  {5.5, true, 6.0},  {2.0, true, 3.0},
    };
    for (const auto& c : cases) {
        placeAt(c.at);
        c.forward ? controller->jumpToNextSegment() : controller->jumpToPreviousSegment();
        const std::optional<double> sought = media->seekLog.isEmpty() ? std::nullopt : std::optional(media->seekLog.last());
        EXPECT_EQ(sought, c.seekTo) << (c.forward ? "next" : "previous") << " at " << c.at;
        // A button that seeks also starts playback, here with no wait on the clock; one that has
        // nowhere to go leaves the player paused.
        EXPECT_EQ(vm->isPlaying(), c.seekTo.has_value()) << "at " << c.at;
        // Ends each row paused whichever state it left: a playing player is paused by the first
        // toggle, a paused one is started and then paused again. The next row's check of isPlaying
        // depends on it.
        controller->togglePlayPause();
        if (vm->isPlaying())
            controller->togglePlayPause();
    }
}

TEST_F(PlayerTest, RateChosenWhilePausedAppliesAtTheNextStart)
{
    controller->setPlaybackRate(2.0f);
    EXPECT_EQ(controller->rateLabel(), "2.0x");
    EXPECT_FALSE(media->isRunning());
    controller->togglePlayPause();
    EXPECT_DOUBLE_EQ(media->rate, 2.0);
    // While playing, a new rate reaches the media at once.
    controller->setPlaybackRate(0.5f);
    EXPECT_DOUBLE_EQ(media->rate, 0.5);
}

TEST_F(PlayerTest, EndOfMediaStopsAndPlayStartsOver)
{
    controller->togglePlayPause();
    // With the lead this shows 10.05, past the 10 s length; the time is not cut to the duration
    // and stays there after the end.
    media->clock = 9.95;
    tick();
    media->reachEnd();
    EXPECT_FALSE(vm->isPlaying());
    EXPECT_FLOAT_EQ(controller->currentTime(), 10.05f);
    controller->togglePlayPause();
    // Play at the end first seeks to 0.
    ASSERT_FALSE(media->seekLog.isEmpty());
    EXPECT_DOUBLE_EQ(media->seekLog.last(), 0.0);
    EXPECT_TRUE(vm->isPlaying());
}

TEST_F(PlayerTest, MuteSilencesThePlayer)
{
    controller->toggleMute();
    EXPECT_EQ(media->volume, 0.0f);
    controller->toggleMute();
    EXPECT_EQ(media->volume, 1.0f);
}

TEST_F(PlayerTest, SegmentsOfAJobWithoutSegmentsClearALeftoverCurrentSegment)
{
    TranscribeJob* empty = makeJob({});
    TranscribeJobVM* emptyVM = jobVM(empty);
    // A segment of another job stands in as the leftover, since this job has none of its own. The
    // tick looks up an empty list, finds nothing and must write that over it.
    emptyVM->setCurrentSegment(segments.at(0));
    TranscribeJobViewVM* other = openPage(empty);
    player(other)->togglePlayPause();
    backend(other)->clock = 2;
    tick();
    EXPECT_EQ(emptyVM->currentSegment(), nullptr);
}

// Deleting the job from the list drops its view model while a seek answer and the delayed start are
// still to come; they must find nothing to change.
TEST_F(JobPageFixture, LateAnswersAfterTheJobsViewModelWentChangeNothing)
{
    TranscribeJob* job = makeJob(threeSegments);
    // The controller takes ownership of the backend, so the reference is kept to drive it
    // afterwards.
    auto owned = std::make_unique<FakeMediaBackend>();
    FakeMediaBackend& media = *owned;
    // Built directly and not through a page, so that it outlives the view model removed below.
    MediaPlayerController controller(MediaPlayerController::MediaType::audio, *jobVM(job), job, std::move(owned),
                                     onboarding.clock);
    controller.setUp();
    controller.togglePlayPause();
    jobVM(job)->setJumpSegment(job->orderedSegments().at(2));
    // Answers the first jump, which leaves its delayed start pending; the second jump below then
    // leaves a seek unanswered.
    media.finishSeek();
    QPointer<TranscribeJobVM> dropped(jobVM(job));
    dropped->setJumpSegment(job->orderedSegments().at(1));
    window.jobList->removeJobVMs(job->id());
    // Runs the deferred deletion now; the QPointer turning null proves the view model is gone
    // before the late answers arrive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(dropped);
    media.finishAllSeeks();
    media.clock = 4;
    tick(2);
    media.reachEnd();
    controller.togglePlayPause();
    controller.jumpToNextSegment();
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_EQ(controller.segmentText(), "");
}

TEST_F(JobPageFixture, MissingFileLeavesThePlayerWithoutMediaAndControlsHarmless)
{
    TranscribeJob* job = makeJob(threeSegments, JobType::audio, false);
    TranscribeJobViewVM* page = openPage(job);
    MediaPlayerController* controller = player(page);
    EXPECT_FALSE(controller->hasMedia());
    EXPECT_TRUE(backend(page)->source.isEmpty());
    EXPECT_EQ(controller->timeText(), "00:00 / --:--") << "no media has no length to show";
    controller->togglePlayPause();
    controller->jumpToNextSegment();
    // The state turns to playing even without media, so the unchanged time below cannot be put
    // down to a pause.
    EXPECT_TRUE(jobVM(job)->isPlaying());
    backend(page)->clock = 2;
    tick();
    EXPECT_EQ(controller->currentTime(), 0.0f); // no ticks without media
}

TEST_F(JobPageFixture, DurationThatCannotBeReadKeepsOneSecondOnTheSliderAndShowsNoLength)
{
    TranscribeJobViewVM* page = openPage(makeJob(threeSegments));
    MediaPlayerController* controller = player(page);
    testing::internal::CaptureStdout();
    backend(page)->failDuration("unreadable stream");
    // Zero and NaN are refused without a message: the captured output holds only the line from the
    // failure, and the duration stays at 1.
    backend(page)->reportDuration(0);
    backend(page)->reportDuration(std::nan(""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to load duration: unreadable stream\n");
    EXPECT_EQ(controller->duration(), 1.0f);
    EXPECT_EQ(controller->timeText(), "00:00 / --:--");
    // A valid length still counts after the failures. 3725.5 s is 3600 + 120 + 5.5, shown as
    // 1:02:05 with the fraction dropped.
    backend(page)->reportDuration(3725.5);
    EXPECT_EQ(controller->timeText(), "00:00 / 1:02:05");
}

// Media that loaded may still fail to play (its file gone or spoilt since): playback stops and the notice
// in place of the media says why, until the player is set up again.
TEST_F(PlayerTest, APlaybackFailureStopsAndSaysWhyInPlaceOfTheMedia)
{
    controller->togglePlayPause();
    ASSERT_TRUE(vm->isPlaying());
    testing::internal::CaptureStdout();
    media->failPlayback("Resource not found.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to play media: Resource not found.\n");
    EXPECT_FALSE(vm->isPlaying());
    EXPECT_FALSE(controller->hasMedia());
    EXPECT_EQ(controller->missingTitle().toStdString(), "Cannot Play Media");
    EXPECT_EQ(controller->missingText().toStdString(), "The media file could not be played: Resource not found.");
    controller->setUp();
    EXPECT_TRUE(controller->hasMedia()) << "loading the file again tries it again";
    // Setting up again also puts the title back to the one for a missing file, so the playback
    // failure leaves no trace.
    EXPECT_EQ(controller->missingTitle().toStdString(), "Source File Missing");
}

TEST_F(JobPageFixture, JobTypeChoosesTheLayout)
{
    const struct {
        JobType type;
        const char* kind;
    } cases[] = {
        {JobType::audio, "audio"},          {JobType::recording, "audio"}, {JobType::app_recording, "audio"},
        {JobType::dictation, "audio"},      {JobType::youtubeAudio, "audio"}, {JobType::video, "video"},
        {JobType::youtube, "video"},        {JobType::bulk_export, "unsupported"},
        {JobType::unknown, "unsupported"},
    };
    for (const auto& c : cases) {
        TranscribeJobViewVM* page = openPage(makeJob({}, c.type));
        EXPECT_EQ(page->previewKind(), c.kind) << rawValue(c.type).toStdString();
        // Only the unsupported kinds open a page without a player.
        EXPECT_EQ(page->player() == nullptr, QString(c.kind) == "unsupported");
    }
}

} // namespace
