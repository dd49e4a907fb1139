/*
 * Runs whole jobs through the queue, from media file to stored segments and desktop notification.
 * The fake scheduler supplies the queue's ticks, while conversion and transcription take real time
 * and finish through the event loop, so tests alternate between advancing the one and waiting for
 * the other. Jobs have to be added before queue() is first called, because that call builds the
 * registry, starts watching its jobs and then starts the timer. Each test then compares the order
 * of starts, final states, stored segments and notifications.
 */
#include "FakeInhibitServices.h"
#include "FakeNotificationServer.h"
#include "FakeScheduler.h"
#include "PipelineFixture.h"
#include "PrivateBus.h"

#include "engines/whispercpp/WhisperCppTranscribeVM.h"
#include "pipeline/JobProgressText.h"
#include "pipeline/TranscribeJobQueueVM.h"
#include "pipeline/WavFile.h"
#include "platform/IdleSleepInhibitor.h"

#include <QFile>

using namespace std::chrono_literals;

namespace {

// The queue, the real whisper.cpp engine on the tiny generated model, real ffmpeg and a store file, with
// notifications going to a server of the test's own.
class QueueEndToEndTest : public PipelineFixture {
protected:
    // The bus is replaced here, before anything calls jobList(), because the registry is handed
    // notificationBus when it is built.
    QueueEndToEndTest()
    {
        notifications = new FakeNotificationServer({"body"});
        EXPECT_TRUE(session.serve("org.freedesktop.Notifications", "/org/freedesktop/Notifications", notifications));
        EXPECT_TRUE(session.serve("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", new FakeScreenSaver));
        notificationBus = session.connection();
        settings->setEnableNotifications(true);
    }

    // Done in SetUp() because a fatal failure there keeps the test body from running; it also puts
    // the model in place before queue() builds the whisper.cpp catalogue.
    void SetUp() override { installTinyModel(); }

    TranscribeJobQueueVM& queue()
    {
        if (!m_queue) {
            m_queue = std::make_unique<TranscribeJobQueueVM>(jobList(), *settings, *scheduler, inhibitor);
            // Connected before the timer starts, so that the first start is not missed.
            watchStarts();
            m_queue->startQueueTimer();
        }
        return *m_queue;
    }

    // Notes every job that enters "running" and the most jobs ever running at once.
    void watchStarts()
    {
        for (TranscribeJob* job : jobList().jobs())
            QObject::connect(job, &TranscribeJob::changed, job, [this, job] {
                // A job signals other changes while it runs, so a title equal to the last one
                // noted is skipped: "nine" changing three times is one start. This relies on
                // distinct titles within a test.
                if (job->jobStatus() != JobStatus::running || (!started.isEmpty() && started.last() == job->title()))
                    return;
                started.append(job->title());
                const QList<TranscribeJob*> jobs = jobList().jobs();
                // Counted at the moment a job starts, which is when an overlap with another
                // running job would show.
                maxRunning = std::max<qsizetype>(maxRunning, std::count_if(jobs.cbegin(), jobs.cend(), [](auto* j) {
                                                     return j->jobStatus() == JobStatus::running;
                                                 }));
            });
    }

    // Ticks until no job is running or waiting, letting each run finish between ticks.
    void drain()
    {
        const auto busy = [&] {
            const QList<TranscribeJob*> jobs = jobList().jobs();
            return std::any_of(jobs.cbegin(), jobs.cend(), [](auto* job) {
                return job->jobStatus() == JobStatus::running || job->jobStatus() == JobStatus::queued;
            });
        };
        // The limit of 20 ticks turns a queue that makes no progress into a failed expectation
        // instead of an endless loop.
        for (int i = 0; i < 20 && busy(); ++i) {
            // printedBy() is used here only to keep the queue's messages out of the test output;
            // its result is dropped.
            printedBy([&] { scheduler->advance(2s); });
            // Advancing the scheduler does not complete real work, so the event loop has to run
            // until the current job is done before the next tick.
            ASSERT_TRUE(waitUntil([&] { return !isRunning(); }));
        }
        EXPECT_FALSE(busy());
    }

    bool isRunning()
    {
        const QList<TranscribeJob*> jobs = jobList().jobs();
        return std::any_of(jobs.cbegin(), jobs.cend(), [](auto* job) { return job->jobStatus() == JobStatus::running; });
    }

    QStringList notified() const
    {
        QStringList shown;
        // One line per notification, summary first, in the order the server received them.
        for (const FakeNotificationServer::Notification& notification : notifications->received())
            shown.append(notification.summary + ": " + notification.body);
        return shown;
    }

    // The hour alone tells jobs apart by age, which decides their place in the queue.
    static QDateTime at(int hour) { return QDateTime(QDate(2026, 1, 15), QTime(hour, 0)); }

    PrivateBus session;
    FakeNotificationServer* notifications = nullptr;
    // Built from session's connection, so session must stay declared above it. m_queue stands
    // below it and is therefore destroyed first, while the inhibitor and the fixture's registry,
    // settings and scheduler still exist.
    IdleSleepInhibitor inhibitor{session.connection(), PrivateBus::disconnected()};
    std::unique_ptr<TranscribeJobQueueVM> m_queue;
    QStringList started;
    qsizetype maxRunning = 0;
};

} // namespace

// The jobs are added as ten, nine, eleven, so neither the order of insertion nor its reverse gives
// the expected nine, ten, eleven; only the creation date does.
TEST_F(QueueEndToEndTest, QueuedJobsRunOneAtATimeOldestFirstIntoTheStore)
{
    TranscribeJob* ten = addJob("ten", speechFile("ten", "mp3"), JobStatus::queued, at(10));
    TranscribeJob* nine = addJob("nine", speechFile("nine", "ogg"), JobStatus::queued, at(9));
    TranscribeJob* eleven = addJob("eleven", speechFile("eleven", "wav"), JobStatus::queued, at(11));
    queue();
    drain();

    EXPECT_EQ(started, (QStringList{"nine", "ten", "eleven"}));
    EXPECT_EQ(maxRunning, 1);
    for (TranscribeJob* job : {nine, ten, eleven}) {
        SCOPED_TRACE(job->title().toStdString());
        EXPECT_EQ(job->jobStatus(), JobStatus::completed);
        // No job names a model, so this is the display name of the only downloaded row, recorded
        // on the job by the run.
        EXPECT_EQ(job->model(), QString("Whisper Large V3"));
        EXPECT_GT(storedSegmentCount(*job), 0);
        // The converted copy is still there after completion and has one format, 16 kHz mono,
        // whether the source was mp3, ogg or wav.
        const Result<WavFile> wav = WavFile::read(cachedWavPath(*job));
        ASSERT_TRUE(wav.ok());
        EXPECT_EQ(wav.value().sampleRate(), 16000);
        EXPECT_EQ(wav.value().channels(), 1);
    }
    // Notifications travel over the bus and can arrive after the job has ended. Waiting for at
    // least three lets a surplus one show up in the comparison below instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return notified().size() >= 3; }));
    EXPECT_EQ(notified(), (QStringList{"Transcription Complete: 'nine' has been transcribed successfully.",
                                       "Transcription Complete: 'ten' has been transcribed successfully.",
                                       "Transcription Complete: 'eleven' has been transcribed successfully."}));
}

// The job is stored as running although nothing works on it, as after a process that ended midway.
TEST_F(QueueEndToEndTest, AJobLeftRunningByAnEarlierProcessIsResetAndRunAgain)
{
    TranscribeJob* stuck = addJob("stuck", speechFile("stuck", "mp3"), JobStatus::running, at(9));
    queue();
    const QStringList firstTick = printedBy([&] { scheduler->advance(2s); });
    EXPECT_EQ(firstTick.first(), "[Queue] Reset 1 stuck job(s) from running to queued");
    // A single tick both resets the job to queued and starts it again, so it is already running
    // here.
    EXPECT_EQ(stuck->jobStatus(), JobStatus::running);
    ASSERT_TRUE(waitUntil([&] { return !isRunning(); }));
    EXPECT_EQ(stuck->jobStatus(), JobStatus::completed);
    EXPECT_GT(storedSegmentCount(*stuck), 0);
    EXPECT_TRUE(waitUntil([&] { return notified().size() == 1; }));
}

TEST_F(QueueEndToEndTest, ACancelledJobEndsCancelledWithoutNotificationAndTheNextOneRuns)
{
    TranscribeJob* converting = addJob("converting", speechFile("converting", "mp3"), JobStatus::queued, at(8));
    TranscribeJob* transcribing = addJob("transcribing", speechFile("transcribing", "wav"), JobStatus::queued, at(9));
    TranscribeJob* next = addJob("next", speechFile("next", "wav"), JobStatus::queued, at(10));
    queue();

    // Cancelled while ffmpeg converts its media.
    printedBy([&] { scheduler->advance(2s); });
    // Checked straight after the tick, with no waiting in between, so the conversion is still
    // under way.
    ASSERT_TRUE(jobVM(converting).isConverting());
    TranscribeJobListVM& registry = jobList();
    // Only the whisper.cpp runner is passed, as that is the engine this job would use; the runners
    // of the other engines stay null.
    EXPECT_TRUE(jobProgressText(&jobVM(converting), nullptr, nullptr, registry.getWhisperCppTranscribeVM(converting),
                                nullptr, nullptr)
                    .text.startsWith("Processing audio... "));
    jobVM(converting).cancelTranscription();
    // The conversion winds down through the event loop, so the test waits for that before it goes
    // on to the next job.
    ASSERT_TRUE(waitUntil([&] { return !jobVM(converting).isConverting(); }));

    // Cancelled as soon as its engine starts.
    WhisperCppTranscribeVM* runner = jobList().getWhisperCppTranscribeVM(transcribing);
    // Cancels from within the engine's own signal, the earliest point at which it reports
    // transcribing. The status test keeps later signals of a job that is no longer running from
    // cancelling it again.
    QObject::connect(runner, &WhisperCppTranscribeVM::stateChanged, runner, [&] {
        if (runner->isTranscribing() && transcribing->jobStatus() == JobStatus::running)
            jobVM(transcribing).cancelTranscription();
    });
    drain();

    EXPECT_EQ(converting->jobStatus(), JobStatus::cancelled);
    EXPECT_EQ(transcribing->jobStatus(), JobStatus::cancelled);
    // Shows that the cancellation reached the engine and did not merely change the job's status.
    EXPECT_TRUE(runner->isCancelled()) << "the engine was stopped while it ran";
    EXPECT_EQ(next->jobStatus(), JobStatus::completed);
    // A job cancelled during conversion leaves neither a cached wav nor segments behind.
    EXPECT_FALSE(QFile::exists(cachedWavPath(*converting)));
    EXPECT_EQ(storedSegmentCount(*converting), 0);
    ASSERT_TRUE(waitUntil([&] { return !notified().isEmpty(); }));
    // The exact list also proves that neither cancelled job was announced.
    EXPECT_EQ(notified(), QStringList{"Transcription Complete: 'next' has been transcribed successfully."});
}

TEST_F(QueueEndToEndTest, JobsWithoutMediaOrModelFailAndTheQueueMovesOn)
{
    const QString gone = speechFile("gone", "wav");
    TranscribeJob* missing = addJob("missing", gone, JobStatus::queued, at(8));
    // Removed only after addJob(), which needs the file to exist to make the job's bookmark.
    QFile::remove(gone);
    // A Parakeet row whose model is not on disk and whose hub does not answer.
    qputenv("REGISTRY_URL", "http://127.0.0.1:1");
    TranscribeJob* noModel = addJob("no model", speechFile("no-model", "wav"), JobStatus::queued, at(9));
    noModel->setModel(QString("Parakeet V3"));
    // The row claims to be downloaded, so it can be selected; the job gets as far as running and
    // fails when the model itself is needed.
    marlowave->setModels({makeRow("Marlowave_v3", "Parakeet V3", ModelType::marlowave, true)});
    TranscribeJob* fine = addJob("fine", speechFile("fine", "mp3"), JobStatus::queued, at(10));
    // Named explicitly because the Parakeet row above counts as downloaded and comes before
    // whisper.cpp rows, so without a name this job would pick it and fail as well.
    fine->setModel(QString("whisper_cpp_large_v3"));
    queue();
    drain();
    // The environment belongs to the whole process, so the setting would otherwise carry over into
    // later tests.
    qunsetenv("REGISTRY_URL");

    // "missing" is absent because it fails before it ever enters running; it gets an error text,
    // but no notification below either.
    EXPECT_EQ(started, (QStringList{"no model", "fine"}));
    EXPECT_EQ(missing->jobStatus(), JobStatus::failed);
    EXPECT_EQ(missing->errorMsg(), "Media file not found: " + gone);
    EXPECT_EQ(noModel->jobStatus(), JobStatus::failed);
    EXPECT_TRUE(noModel->errorMsg().value_or("").contains("Could not reach the model hub: connection refused")) << noModel->errorMsg().value_or("").toStdString();
    EXPECT_EQ(fine->jobStatus(), JobStatus::completed);
    ASSERT_TRUE(waitUntil([&] { return notified().size() >= 2; }));
    EXPECT_EQ(notified(), (QStringList{"Transcription Failed: 'no model' failed to transcribe.",
                                       "Transcription Complete: 'fine' has been transcribed successfully."}));
}

// Both sources already end in .wav, so the extension must not be taken as proof that no conversion
// is needed: one differs in codec, the other in sample rate and channels.
TEST_F(QueueEndToEndTest, MuLawAndFortyEightKilohertzStereoWavsAreConvertedAndTranscribed)
{
    TranscribeJob* muLaw =
        addJob("mu-law", encodedSpeechWav("mu-law", {"-acodec", "pcm_mulaw", "-f", "wav"}), JobStatus::queued, at(9));
    TranscribeJob* stereo =
        addJob("stereo", encodedSpeechWav("stereo", {"-ar", "48000", "-ac", "2", "-f", "wav"}), JobStatus::queued, at(10));
    queue();
    drain();

    for (TranscribeJob* job : {muLaw, stereo}) {
        SCOPED_TRACE(job->title().toStdString());
        EXPECT_EQ(job->jobStatus(), JobStatus::completed);
        EXPECT_GT(storedSegmentCount(*job), 0);
        const Result<WavFile> wav = WavFile::read(cachedWavPath(*job));
        ASSERT_TRUE(wav.ok());
        EXPECT_EQ(wav.value().sampleRate(), 16000);
        EXPECT_EQ(wav.value().channels(), 1);
        // The spoken audio is made 3.0 seconds long. Samples passed on without resampling would
        // show here: 3 s at 48000 Hz is 144000 frames, which read at 16000 Hz would last 9 s.
        EXPECT_NEAR(wav.value().durationSeconds(), 3.0, 0.1);
    }
}
