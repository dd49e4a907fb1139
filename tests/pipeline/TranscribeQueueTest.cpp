/*
 * Drives the transcription queue with a fake scheduler and a fake screen saver service on a
 * private bus, so that ticks happen when a test asks for them. A tick puts stuck jobs back on the
 * first run, starts a queued job if the slot is free, and asks the inhibitor to keep the system
 * awake or lets it go. Two kinds of time meet here: ticks follow the scheduler's clock, while job
 * failures and bus answers arrive in real time and are awaited with waitUntil. The tests check job
 * statuses, the printed lines and the calls the screen saver received.
 */
#include "FakeInhibitServices.h"
#include "FakeScheduler.h"
#include "PipelineFixture.h"
#include "PrivateBus.h"

#include "pipeline/TranscribeJobQueueVM.h"
#include "platform/IdleSleepInhibitor.h"

#include <QCoreApplication>

using namespace std::chrono_literals;

namespace {

// The queue over the registry, with a screen saver of the test's own to keep the system awake.
class TranscribeQueueTest : public PipelineFixture {
protected:
    TranscribeQueueTest()
    {
        // Runs after the member initializers, so session is already up and the service has its
        // name before a test builds the queue.
        screenSaver = new FakeScreenSaver;
        EXPECT_TRUE(session.serve("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", screenSaver));
    }

    // Built on first use and then kept, so repeated calls in a test reach the same timer and the
    // same first-run state.
    TranscribeJobQueueVM& queue()
    {
        if (!m_queue)
            m_queue = std::make_unique<TranscribeJobQueueVM>(jobList(), *settings, *scheduler, inhibitor);
        return *m_queue;
    }

    // One tick of the started queue, and what it printed.
    QStringList tick()
    {
        return printedBy([&] { scheduler->advance(2s); });
    }

    // Jobs whose rows have no engine here, so a started job fails at once instead of running long.
    TranscribeJob* quickJob(const QString& title, JobStatus status, const QDateTime& created)
    {
        // The title also names the audio file, so titles within a test should differ.
        TranscribeJob* job = addJob(title, speechFile(title, "wav"), status, created);
        job->setModel(QString("Base"));
        return job;
    }

    // A started job copies its audio off the GUI thread before it fails for want of an engine.
    static bool failsSoon(const TranscribeJob* job)
    {
        return waitUntil([job] { return job->jobStatus() == JobStatus::failed; });
    }

    void SetUp() override
    {
        // The row's name matches the "Base" that quickJob gives its jobs, so the queue can find a
        // model for them.
        sottovox->setModels({makeRow("base", "Base", ModelType::whisper, true)});
    }

    PrivateBus session;
    FakeScreenSaver* screenSaver = nullptr;
    // Declared after session, whose connection it takes, and before m_queue, which refers to it;
    // destruction runs the other way round. The second bus is disconnected, so only the fake
    // screen saver can answer.
    IdleSleepInhibitor inhibitor{session.connection(), PrivateBus::disconnected()};
    std::unique_ptr<TranscribeJobQueueVM> m_queue;
};

QDateTime at(int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 1, 15), QTime(hour, minute));
}

} // namespace

TEST_F(TranscribeQueueTest, StartsOnceAndTicksEveryTwoSeconds)
{
    EXPECT_EQ(printedBy([&] { queue().startQueueTimer(); }),
              (QStringList{"[Queue] startQueueTimer called. Current isRunning: false",
                           "[Queue] Timer started successfully with interval: 2.0s"}));
    EXPECT_EQ(printedBy([&] { queue().startQueueTimer(); }),
              (QStringList{"[Queue] startQueueTimer called. Current isRunning: true",
                           "[Queue] Timer already running, skipping start"}));
    // One pending callback after two starts: the second start added no timer of its own.
    EXPECT_EQ(scheduler->pendingCount(), 1);
    EXPECT_TRUE(queue().isRunning());

    // The first tick is due at 2000 ms, not at the start: 1999 ms print nothing and 1 ms more
    // brings it.
    EXPECT_TRUE(printedBy([&] { scheduler->advance(1999ms); }).isEmpty());
    EXPECT_EQ(printedBy([&] { scheduler->advance(1ms); }), QStringList{"[Queue] First run - no stuck jobs found"});
    EXPECT_TRUE(tick().isEmpty());
    // With no job to run, the queue has no reason to ask for an inhibition.
    EXPECT_TRUE(screenSaver->calls().isEmpty());
}

TEST_F(TranscribeQueueTest, FirstTickPutsStuckJobsBackAndStartsTheOlderOne)
{
    // Added before the older job, so picking by list position instead of by date would start the
    // wrong one.
    TranscribeJob* later = quickJob("later", JobStatus::running, at(11));
    TranscribeJob* earlier = quickJob("earlier", JobStatus::running, at(9));
    // The oldest of the three, yet neither reset nor started: the reset counts 2 jobs, the running
    // ones.
    TranscribeJob* downloading = quickJob("downloading", JobStatus::downloading, at(8));
    queue().startQueueTimer();

    // The screen saver answers after the tick, which never waits for it.
    const QStringList lines = printedBy([&] {
        scheduler->advance(2s);
        EXPECT_TRUE(waitUntil([&] { return inhibitor.isHeld(); }));
    });
    EXPECT_EQ(lines.value(0), "[Queue] Reset 2 stuck job(s) from running to queued");
    EXPECT_EQ(lines.count("[Queue] Sleep assertion created successfully"), 1);
    EXPECT_TRUE(failsSoon(earlier));
    EXPECT_EQ(later->jobStatus(), JobStatus::queued);
    EXPECT_EQ(downloading->jobStatus(), JobStatus::downloading);

    // The second tick starts the remaining job, the third finds none active and releases the
    // assertion, and the fourth has nothing left to say.
    tick();
    EXPECT_TRUE(failsSoon(later));
    EXPECT_EQ(tick(), QStringList{"[Queue] Sleep assertion released (no active jobs)"});
    EXPECT_TRUE(tick().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return screenSaver->calls().size() == 2; }));
    // The number the service returned, 41, must come back in UnInhibit, as it identifies which
    // inhibition to end.
    EXPECT_EQ(screenSaver->calls(), (QStringList{"Inhibit Scrivora Transcribing audio -> 41", "UnInhibit 41"}));
}

TEST_F(TranscribeQueueTest, ARunningJobHoldsTheSlotAndTheAssertion)
{
    TranscribeJob* waiting = quickJob("waiting", JobStatus::pending, at(9));
    TranscribeJob* second = quickJob("second", JobStatus::pending, at(10));
    queue().startQueueTimer();
    // Uses up the first-run reset while both jobs are only pending. Without this tick the reset
    // would put busy back to queued and the slot would be free.
    tick();
    TranscribeJob* busy = quickJob("busy", JobStatus::running, at(8));
    waiting->setJobStatus(JobStatus::queued);
    second->setJobStatus(JobStatus::queued);

    // Only the last line is compared, since the first of these ticks may also print about the
    // assertion.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(tick().last(), "[Queue] No available slots, waiting...");
    EXPECT_EQ(waiting->jobStatus(), JobStatus::queued);
    EXPECT_TRUE(waitUntil([&] { return inhibitor.isHeld(); }));
    // Two ticks with an active job made one request: a held assertion is not asked for again.
    EXPECT_EQ(screenSaver->calls().size(), 1);

    // Finishing busy frees the slot, and waiting, dated 9:00, goes ahead of second, dated 10:00.
    busy->setJobStatus(JobStatus::completed);
    tick();
    EXPECT_TRUE(failsSoon(waiting));
    EXPECT_EQ(second->jobStatus(), JobStatus::queued);
}

TEST_F(TranscribeQueueTest, EqualDatesStartInListOrderAndOtherStatusesAreLeftAlone)
{
    TranscribeJob* first = quickJob("first", JobStatus::queued, at(9));
    TranscribeJob* second = quickJob("second", JobStatus::queued, at(9));
    const JobStatus others[] = {JobStatus::pending, JobStatus::translating, JobStatus::exporting,
                                JobStatus::downloading, JobStatus::completed, JobStatus::cancelled};
    QList<TranscribeJob*> untouched;
    // Dated 7:00, before both queued jobs, so a queue that looked at dates without checking the
    // status would take one of these first.
    for (JobStatus status : others)
        untouched.append(quickJob(rawValue(status), status, at(7)));
    // Fixes the order explicitly, because with equal dates the list position is all that can
    // decide.
    jobList().setJobs({first, second});
    jobList().setJobs(jobList().jobs() + untouched);
    queue().startQueueTimer();

    tick();
    EXPECT_TRUE(failsSoon(first));
    EXPECT_EQ(second->jobStatus(), JobStatus::queued);
    tick();
    EXPECT_TRUE(failsSoon(second));
    tick();
    EXPECT_EQ(tick(), QStringList());
    for (int i = 0; i < untouched.size(); ++i)
        EXPECT_EQ(untouched[i]->jobStatus(), others[i]);
    // Released before the screen saver answered, the inhibition is given back once it arrives.
    EXPECT_TRUE(waitUntil([&] { return screenSaver->calls().size() == 2; }));
    EXPECT_FALSE(inhibitor.isHeld());
}

// A desktop service that takes the call and never answers: the ticks go on as usual while the request
// waits, and its failure is printed once, when it comes, not at every tick.
TEST_F(TranscribeQueueTest, TicksGoOnWhileTheScreenSaverNeverAnswers)
{
    PrivateBus hangingSession;
    auto* silent = new FakeScreenSaver(true);
    ASSERT_TRUE(hangingSession.serve("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", silent));
    // The short limit makes the unanswered call fail within the test. It runs in real time, apart
    // from the scheduler's clock.
    IdleSleepInhibitor silentInhibitor(hangingSession.connection(), PrivateBus::disconnected(), 300ms);
    bool answered = false;
    QObject::connect(&silentInhibitor, &IdleSleepInhibitor::answered, [&answered] { answered = true; });
    TranscribeJobQueueVM silentQueue(jobList(), *settings, *scheduler, silentInhibitor);
    silentQueue.startQueueTimer();
    // As above, the first tick passes on an empty list so that busy keeps its running status
    // afterwards.
    tick();
    quickJob("busy", JobStatus::running, at(8));
    quickJob("waiting", JobStatus::queued, at(9));

    const QStringList waiting{"[Queue] No available slots, waiting..."};
    // Five ticks move the scheduler by 10 s, far beyond 300 ms, yet the request is still open
    // because little real time has passed.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tick(), waiting);
    ASSERT_TRUE(waitUntil([&] { return silent->unanswered() == 1; }));
    EXPECT_FALSE(answered);

    const QStringList failure = printedBy([&] { EXPECT_TRUE(waitUntil([&] { return answered; })); });
    ASSERT_EQ(failure.size(), 2) << failure.join('\n').toStdString();
    EXPECT_TRUE(failure[0].startsWith("[IdleSleepInhibitor] No idle inhibitor answered (ScreenSaver: "));
    EXPECT_EQ(failure[1], "[Queue] Failed to create sleep assertion, result: -1");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(printedBy([&] {
            // Events are handled inside the capture, so a failure reported again after a tick
            // would show up as an extra line.
            scheduler->advance(2s);
            QCoreApplication::processEvents();
        }), waiting);
    // Ten ticks with a running job led to one request; neither the wait nor the failure made the
    // queue ask again.
    EXPECT_EQ(silent->calls(), QStringList{"Inhibit Scrivora Transcribing audio"});
}
