/*
 * Checks how the diarisation runner shows progress and how it gives speakers to a job's segments.
 * Some tests hand spans straight to applyResults, which pairs span ids with speaker records and
 * then picks a speaker for each segment. Others call diarize with scripted models, where the work
 * runs in the background and progress moves with a fake clock. A loader held back by a promise
 * lets a test decide when the background work may go on, so clock steps come first, then the
 * release, then event processing to deliver the result.
 */
#include "EventWait.h"
#include "FakeScheduler.h"
#include "ScriptedDiariser.h"
#include "StoreFixture.h"

#include "engines/runners/SpeakerDiarizationVM.h"
#include "model/ColorUtils.h"
#include "model/ModelContext.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QThreadPool>

#include <future>

using marlowave::TimedSpeakerSegment;

namespace {

TimedSpeakerSegment span(const std::string& id, float start, float end)
{
    return TimedSpeakerSegment{"", id, {}, start, end, 1.0f};
}

// A job with segments in a real store, and a runner on a fake clock whose ticker always steps 0.05.
class SpeakerDiarizationVMTest : public StoreFixture {
protected:
    void SetUp() override
    {
        context = openStore();
        ASSERT_TRUE(context);
        job = new TranscribeJob(JobType::audio, QStringLiteral("Talk"), QString(), QStringLiteral("/media/talk.wav"));
        context->insert(job);
    }

    // The position is the number of segments the job already has, so calls must be made in the
    // intended order. The duration is end minus start, which is -1 for the reversed pair 41 and
    // 40.
    TranscribeSegment* segment(float start, float end)
    {
        const auto position = qint64(job->segments().size());
        return new TranscribeSegment(QStringLiteral("words"), job, start, end, end - start, position);
    }

    SegmentSpeaker* speaker(const QString& name, qint64 index)
    {
        // The colour is derived from the index, just as the runner's own new speakers are expected
        // to get theirs.
        auto* made = new SegmentSpeaker(name, index, hexString(speakerColor(index)));
        job->appendSpeaker(made);
        return made;
    }

    // The ticker's fixed step makes progress predictable. Tests that call applyResults directly
    // need no models and can leave the loader empty.
    std::unique_ptr<SpeakerDiarizationVM> runner(SpeakerDiarizationVM::ModelLoader loader = {})
    {
        return std::make_unique<SpeakerDiarizationVM>(
            *context, job, nullptr, SpeakerDiarizationVM::Services{&scheduler, [] { return 0.05; }, std::move(loader)});
    }

    QList<SegmentSpeaker*> speakersByIndex() const
    {
        QList<SegmentSpeaker*> speakers = job->speakers();
        // Sorted by index so that expectations do not depend on the order in which the job lists
        // its speakers.
        std::sort(speakers.begin(), speakers.end(), [](auto* a, auto* b) { return a->index() < b->index(); });
        return speakers;
    }

    // Moves the fake clock in 50 ms steps until the runner is idle again.
    bool runToEnd(SpeakerDiarizationVM& vm)
    {
        // Both are needed: event processing delivers the background result, and clock steps drive
        // the closing progress ticks.
        return processEventsUntil([&] {
            scheduler.advance(std::chrono::milliseconds(50));
            return !vm.isProcessing();
        });
    }

    // A loader that hands out its answer only once the test calls release.set_value().
    SpeakerDiarizationVM::ModelLoader heldLoader(marlowave::Result<marlowave::DiarizerModels> answer)
    {
        // The loader blocks its thread until the release, so it must not run on the test's own
        // thread. It holds copies of the shared future and the answer, and so does not depend on
        // the fixture's members while waiting.
        return [released = released, answer] {
            released.wait();
            return answer;
        };
    }
    static marlowave::DiarizerModels scripted(const ScriptedDiariser::Models& models)
    {
        return marlowave::DiarizerModels{models.segmentation, models.embedding, 0};
    }

    FakeScheduler scheduler;
    std::unique_ptr<ModelContext> context;
    TranscribeJob* job = nullptr;
    // Must stay above released, which is initialised from it. A promise can be fulfilled once, so
    // a test may release the loader a single time.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(SpeakerDiarizationVMTest, SpeakersAreCreatedAfterTheHighestIndexAndPairedInOrderOfAppearance)
{
    SegmentSpeaker* ann = speaker(QStringLiteral("Ann"), 0);
    auto* first = segment(0, 2);
    auto* second = segment(2, 4);
    auto* third = segment(4, 6);
    // Ids are paired by first appearance, not by value: 7 takes Ann at index 0, 2 gets a new
    // speaker at index 1 and 9 one at index 2. Names count from 1, hence "Speaker 2" at index 1.
    runner()->applyResults({span("7", 0, 2), span("2", 2, 4), span("9", 4, 6)});

    const QList<SegmentSpeaker*> speakers = speakersByIndex();
    ASSERT_EQ(speakers.size(), 3);
    EXPECT_EQ(speakers[0], ann);
    EXPECT_EQ(ann->name(), QStringLiteral("Ann"));
    EXPECT_EQ(speakers[1]->name(), QStringLiteral("Speaker 2"));
    EXPECT_EQ(speakers[2]->name(), QStringLiteral("Speaker 3"));
    EXPECT_EQ(speakers[2]->color(), hexString(speakerColor(2)));
    EXPECT_EQ(first->speaker(), ann);
    EXPECT_EQ(second->speaker(), speakers[1]);
    EXPECT_EQ(third->speaker(), speakers[2]);

    // The new speakers were saved before the segments were given them.
    reopen(context);
    EXPECT_EQ(context->fetchAll<SegmentSpeaker>().value().size(), 3);
}

TEST_F(SpeakerDiarizationVMTest, SpeakerNumbersAreDecimalIntegersWhateverTheirText)
{
    auto* plus = segment(0, 2);
    auto* letter = segment(2, 4);
    auto* empty = segment(4, 6);
    // "3" and "+3" are the same number and share one speaker. "x" and the empty text are no
    // integers, so their spans create no speaker and their segments stay without one.
    runner()->applyResults({span("3", 0, 1), span("+3", 1, 2), span("x", 2, 4), span("", 4, 6)});
    ASSERT_EQ(job->speakers().size(), 1);
    EXPECT_EQ(plus->speaker(), job->speakers().first());
    EXPECT_EQ(letter->speaker(), nullptr);
    EXPECT_EQ(empty->speaker(), nullptr);
}

TEST_F(SpeakerDiarizationVMTest, EachSegmentTakesTheSpeakerOverlappingItMost)
{
    SegmentSpeaker* a = speaker(QStringLiteral("A"), 0);
    SegmentSpeaker* b = speaker(QStringLiteral("B"), 1);
    struct Case {
        const char* name;
        float start, end;
        SegmentSpeaker* before;
        SegmentSpeaker* expected;
    };
    // Spans: A 9-11, B 11-12, B 20-30, A 24-31.
    const std::vector<Case> cases{
        {"a tie keeps the earlier span", 10, 12, nullptr, a},
        {"touching is no overlap", 8, 9, b, nullptr},
        {"the larger overlap wins", 22, 30, nullptr, b},
        {"no length keeps the old speaker", 40, 40, b, b},
        {"reversed keeps the old speaker", 41, 40, a, a},
        {"nothing near clears the speaker", 50, 52, a, nullptr},
    };
    std::vector<TranscribeSegment*> segments;
    for (const Case& c : cases) {
        segments.push_back(segment(c.start, c.end));
        segments.back()->setSpeaker(c.before);
    }
    // "1" appears first and so stands for A at index 0, and "2" for B. No new speaker is needed.
    runner()->applyResults({span("1", 9, 11), span("2", 11, 12), span("2", 20, 30), span("1", 24, 31)});
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(segments[i]->speaker(), cases[i].expected) << cases[i].name;
    EXPECT_EQ(job->speakers().size(), 2);
}

TEST_F(SpeakerDiarizationVMTest, SurplusSpeakersStayButReceiveNothing)
{
    // Created from the highest index down, so pairing by creation order would give the wrong
    // speakers. The first id heard, "2", has to get S0, and "1" gets S1.
    for (qint64 index = 4; index >= 0; --index)
        speaker(QStringLiteral("S%1").arg(index), index);
    auto* first = segment(0, 1);
    auto* second = segment(1, 2);
    runner()->applyResults({span("2", 0, 1), span("1", 1, 2)});
    const QList<SegmentSpeaker*> speakers = speakersByIndex();
    EXPECT_EQ(speakers.size(), 5);
    EXPECT_EQ(first->speaker(), speakers[0]);
    EXPECT_EQ(second->speaker(), speakers[1]);
}

TEST_F(SpeakerDiarizationVMTest, AnEmptyResultClearsSpeakersAndCreatesNone)
{
    SegmentSpeaker* a = speaker(QStringLiteral("A"), 0);
    auto* timed = segment(0, 1);
    timed->setSpeaker(a);
    // With no spans nothing overlaps the segment, so its speaker is cleared, but the speaker
    // record itself stays on the job.
    runner()->applyResults({});
    EXPECT_EQ(timed->speaker(), nullptr);
    EXPECT_EQ(job->speakers().size(), 1);
}

TEST_F(SpeakerDiarizationVMTest, ARunTicksOnTheClockRunsOutAndLabelsTheSegments)
{
    auto* low = segment(0.5f, 4.0f);
    auto* high = segment(5.2f, 9.0f);
    ASSERT_FALSE(context->save());
    const auto models = ScriptedDiariser::make(ScriptedDiariser::Reading::coded);
    // While the loader is held, no result can arrive, so the progress seen below comes from the
    // clock alone.
    auto vm = runner(heldLoader(scripted(models)));
    QStringList labels;
    // Keeps each label once per change, so that the order of the stages can be checked after the
    // run.
    QObject::connect(vm.get(), &SpeakerDiarizationVM::changed, [&] {
        if (labels.isEmpty() || labels.last() != vm->diarizatingProgressLabel())
            labels << vm->diarizatingProgressLabel();
    });

    // One chunk: local speaker 0 with the low voice, silence, then local speaker 1 with the high one.
    std::vector<int> classes(593, 0), voices(593, 0);
    // Class 0 is silence, so local speaker 0 is written as 1 and local speaker 1 as 2. The voices
    // use the same numbers here, giving each speaker a distinct voice.
    for (int frame = 30; frame < 250; ++frame)
        classes[frame] = 1, voices[frame] = 1;
    for (int frame = 300; frame < 560; ++frame)
        classes[frame] = 2, voices[frame] = 2;
    std::vector<float> audio = ScriptedDiariser::codedAudio(classes, voices);
    vm->diarize(audio);
    EXPECT_TRUE(vm->isProcessing());
    EXPECT_EQ(vm->diarizatingProgressLabel(), QStringLiteral("Starting diarisation..."));
    // One millisecond short of the first tick, which is due at 200 ms and adds 0.05.
    scheduler.advance(std::chrono::milliseconds(199));
    EXPECT_EQ(vm->diarizatingProgress(), 0.0);
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_DOUBLE_EQ(vm->diarizatingProgress(), 0.05);
    EXPECT_EQ(vm->diarizatingProgressLabel(), QStringLiteral("Processing... 5%"));
    // Ten seconds bring 50 more ticks, which would add 2.5; progress stops at 0.9 because the
    // result is still missing.
    scheduler.advance(std::chrono::seconds(10));
    EXPECT_DOUBLE_EQ(vm->diarizatingProgress(), 0.9);
    EXPECT_EQ(vm->diarizatingProgressLabel(), QStringLiteral("Processing... 90%"));

    release.set_value();
    ASSERT_TRUE(runToEnd(*vm));
    EXPECT_FALSE(vm->hasError());
    EXPECT_EQ(vm->diarizatingProgress(), 1.0);
    const QStringList runOut = labels.filter(QStringLiteral("Finalizing"));
    // After the result arrives, progress goes up one percent at a time from 90 to 99, which makes
    // ten labels before the completed one.
    ASSERT_EQ(runOut.size(), 10);
    EXPECT_EQ(runOut.first(), QStringLiteral("Finalizing... 90%"));
    EXPECT_EQ(runOut.last(), QStringLiteral("Finalizing... 99%"));
    EXPECT_EQ(labels.last(), QStringLiteral("Diarisation completed"));

    const QList<SegmentSpeaker*> speakers = speakersByIndex();
    ASSERT_EQ(speakers.size(), 2);
    EXPECT_EQ(low->speaker(), speakers[0]);
    EXPECT_EQ(high->speaker(), speakers[1]);
    // Reopening reads the segments back from the file, so the labels must have been saved and not
    // just set in memory.
    reopen(context);
    for (TranscribeSegment* stored : context->fetchAll<TranscribeSegment>().value())
        EXPECT_NE(stored->speaker(), nullptr);
}

TEST_F(SpeakerDiarizationVMTest, AFailedRunReportsTheErrorAndChangesNoRecord)
{
    SegmentSpeaker* a = speaker(QStringLiteral("A"), 0);
    auto* timed = segment(0, 1);
    timed->setSpeaker(a);
    auto vm = runner(heldLoader(
        marlowave::Error{marlowave::Error::Kind::badServerResponse, "Failed to download required models."}));
    vm->diarize(std::vector<float>(16000, 0.0f));
    // Three ticks of 200 ms give 3 × 0.05 = 0.15, the value that must still stand after the
    // failure.
    scheduler.advance(std::chrono::milliseconds(600));
    release.set_value();
    // Waits without moving the clock, unlike runToEnd, since further ticks would change the
    // progress checked below.
    ASSERT_TRUE(processEventsUntil([&] { return !vm->isProcessing(); }));
    EXPECT_TRUE(vm->hasError());
    EXPECT_EQ(vm->errorMessage(), QStringLiteral("Failed to download required models."));
    EXPECT_EQ(vm->diarizatingProgressLabel(), QStringLiteral("Error: Failed to download required models."));
    EXPECT_DOUBLE_EQ(vm->diarizatingProgress(), 0.15);
    // Two more seconds would be ten ticks; unchanged progress shows that the ticker stopped with
    // the failure.
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_DOUBLE_EQ(vm->diarizatingProgress(), 0.15);
    EXPECT_EQ(job->speakers().size(), 1);
    EXPECT_EQ(timed->speaker(), a);
}

TEST_F(SpeakerDiarizationVMTest, ACancelledRunLeavesTheRecordsAlone)
{
    SegmentSpeaker* a = speaker(QStringLiteral("A"), 0);
    auto* timed = segment(0, 5);
    timed->setSpeaker(a);
    const auto models = ScriptedDiariser::make(ScriptedDiariser::Reading::coded);
    auto vm = runner(heldLoader(scripted(models)));
    std::vector<int> classes(593, 1), voices(593, 2);
    vm->diarize(ScriptedDiariser::codedAudio(classes, voices));
    // Two ticks, so progress stands at 0.1 when the run is cancelled.
    scheduler.advance(std::chrono::milliseconds(400));
    vm->cancel();
    // The runner is idle as soon as cancel returns, although the background work is still waiting
    // for its loader.
    EXPECT_FALSE(vm->isProcessing());
    // Released after the cancel on purpose: the worker goes on and finishes late. Waiting for the
    // pool, processing events and moving the clock then give that late result every chance to
    // arrive.
    release.set_value();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    scheduler.advance(std::chrono::seconds(5));
    QCoreApplication::processEvents();
    // Without this check the test would also pass if nothing had been computed; it shows that a
    // result was produced and then dropped.
    EXPECT_GT(models.counters->segmentationRuns, 0); // the diariser did run
    EXPECT_FALSE(vm->isProcessing());
    EXPECT_FALSE(vm->hasError());
    EXPECT_DOUBLE_EQ(vm->diarizatingProgress(), 0.1);
    EXPECT_EQ(job->speakers().size(), 1);
    EXPECT_EQ(timed->speaker(), a);
}

}
