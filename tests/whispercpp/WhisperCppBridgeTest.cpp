/*
 * Runs the synchronous bridge on a real tiny model, from the text and times of a result through
 * cancelling and errors to the sharing and freeing of memory. The blocking call goes on a worker
 * thread while the main thread processes events, because the callbacks are delivered there. Each
 * fixture test gets a new bridge, but the model and speech files are made once for the program, so
 * a test that alters a file works on a copy. The memory test reads /proc and calls malloc_trim(),
 * which ties it to Linux with glibc.
 */
#include "EventWait.h"
#include "TinyModelFixture.h"

#include "engines/whispercpp/WhisperCppBridge.h"
#include "engines/whispercpp/WhisperCppLoadedModel.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <malloc.h>

namespace {

class WhisperCppBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.problem().isEmpty()) << fixture.problem().toStdString();
        bridge = WhisperCppBridge::initWithModelPath(fixture.modelPath(), false);
        ASSERT_TRUE(bridge);
    }

    // Runs the synchronous transcription on a worker, as its callers do, while this thread delivers callbacks.
    Result<WhisperCppResult> transcribe(WhisperCppBridge::Callbacks callbacks, const QString& audio = {})
    {
        // Written by the worker and read here only after join(), so it needs no lock.
        std::optional<Result<WhisperCppResult>> outcome;
        std::atomic_bool finished = false;
        std::thread worker([&] {
            outcome.emplace(bridge->transcribeAudioFile(audio.isEmpty() ? fixture.speechPath() : audio,
                                                        WhisperCppDecodeOptions{{}, 0.0f, "greedy", 5},
                                                        std::move(callbacks)));
            // Set last, so that the outcome is already filled when the main thread sees it.
            finished = true;
        });
        // No event announces that finished has changed; the loop notices because
        // processEventsUntil() waits at most 50 ms before it looks again.
        EXPECT_TRUE(processEventsUntil([&] { return finished.load(); }));
        // The worker uses this function's locals by reference, and destroying a thread that was
        // not joined ends the program.
        worker.join();
        QCoreApplication::processEvents(); // callbacks posted just before the end
        return *outcome;
    }

    TinyModelFixture& fixture = TinyModelFixture::shared();
    std::unique_ptr<WhisperCppBridge> bridge;
};

// This process's resident memory as the kernel counts it.
long residentKilobytes()
{
    // The line looks like "VmRSS:    5120 kB": the first 6 characters are cut off, and std::stol
    // skips the blanks and stops at the unit, giving 5120. Without such a line the answer is -1.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

QStringList wordsOf(const QList<WhisperCppSegment>& segments)
{
    QStringList words;
    for (const WhisperCppSegment& segment : segments)
        for (const WhisperCppWord& word : segment.words)
            words << word.word.value_or(QStringLiteral("<none>"));
    return words;
}

TEST_F(WhisperCppBridgeTest, transcribesWithProgressAndLiveSegmentsOnTheMainThread)
{
    QList<float> progress;
    QList<WhisperCppSegment> live;
    bool offMainThread = false;
    // The test body runs on the main thread, the one that processes events; the worker is started
    // later, inside transcribe().
    const QThread* mainThread = QThread::currentThread();
    WhisperCppBridge::Callbacks callbacks;
    callbacks.progress = [&](float fraction) {
        offMainThread |= QThread::currentThread() != mainThread;
        progress << fraction;
    };
    callbacks.segments = [&](const QList<WhisperCppSegment>& batch) {
        offMainThread |= QThread::currentThread() != mainThread;
        live << batch;
    };

    Result<WhisperCppResult> result = transcribe(callbacks);
    ASSERT_TRUE(result.ok()) << result.error().description.toStdString();
    EXPECT_FALSE(offMainThread);
    ASSERT_FALSE(progress.isEmpty());
    // Equal neighbours are allowed; only a step backwards fails.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FLOAT_EQ(progress.last(), 1.0f);

    // Split characters (你, 。 and é each come in byte tokens) arrive whole, live and in the result.
    const WhisperCppResult& finished = result.value();
    // The live words are checked apart from the final ones, so a character broken in just one of
    // the two ways is found.
    EXPECT_EQ(wordsOf(live), TinyWhisperModel::phraseWords());
    EXPECT_EQ(wordsOf(finished.segments), TinyWhisperModel::phraseWords());
    ASSERT_EQ(finished.segments.size(), 2);
    EXPECT_EQ(finished.segments[0].text, QStringLiteral("The quick brown fox, jumps."));
    EXPECT_EQ(finished.segments[1].text, QStringLiteral("你。 café!"));
    // The segments are joined with nothing between them.
    EXPECT_EQ(finished.text, QStringLiteral("The quick brown fox, jumps.你。 café!"));
    EXPECT_DOUBLE_EQ(finished.segments[0].start, 0.2);
    EXPECT_DOUBLE_EQ(finished.segments[0].end, 2.0);
    // Times are in seconds, while whisper.cpp counts in hundredths: 2.02 comes from 202.
    EXPECT_DOUBLE_EQ(finished.segments[1].start, 2.02);
    EXPECT_DOUBLE_EQ(finished.segments[1].end, 3.0);
    EXPECT_EQ(finished.language, QStringLiteral("en"));
    for (const WhisperCppWord& word : finished.segments[0].words) {
        EXPECT_LE(word.start, word.end);
        EXPECT_GT(word.probability, 0.9);
    }
}

TEST_F(WhisperCppBridgeTest, timesNeverRunPastTheAudio)
{
    Result<WhisperCppResult> result = transcribe({}, fixture.shortSpeechPath());
    ASSERT_TRUE(result.ok()) << result.error().description.toStdString();
    ASSERT_FALSE(result.value().segments.isEmpty());
    EXPECT_DOUBLE_EQ(result.value().segments.last().end, 1.5); // whisper.cpp says 2.00
    // The limit holds for the words too, not just for the segment around them.
    for (const WhisperCppSegment& segment : result.value().segments)
        for (const WhisperCppWord& word : segment.words)
            EXPECT_LE(word.end, 1.5);
}

TEST_F(WhisperCppBridgeTest, cancelBeforeInferenceStopsWithoutDecoding)
{
    int progressCalls = 0;
    WhisperCppBridge::Callbacks callbacks;
    callbacks.progress = [&](float) { ++progressCalls; };
    callbacks.cancel = [] { return true; };
    Result<WhisperCppResult> result = transcribe(callbacks);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, QStringLiteral("WhisperCppBridge"));
    // Same code as for a run aborted during inference; only the description tells the two apart.
    EXPECT_EQ(result.error().code, 1003);
    EXPECT_EQ(result.error().description, QStringLiteral("Transcription cancelled"));
    // Shows that the run ended before any progress was reported, not merely that its result was
    // thrown away.
    EXPECT_EQ(progressCalls, 0);
}

TEST_F(WhisperCppBridgeTest, cancelDuringInferenceAbortsAndTheNextRunIsNormal)
{
    // The first two checks come before inference; from the third on, whisper.cpp is running.
    std::atomic_int checks = 0;
    WhisperCppBridge::Callbacks cancelling;
    // Calls one and two answer no, call three yes. One more check before inference would use up
    // the third call there, and the description below would be the other one, so this number has
    // to follow the bridge.
    cancelling.cancel = [&] { return ++checks > 2; };
    Result<WhisperCppResult> aborted = transcribe(cancelling);
    ASSERT_FALSE(aborted.ok());
    EXPECT_EQ(aborted.error().code, 1003);
    EXPECT_EQ(aborted.error().description, QStringLiteral("Transcription was aborted"));

    // The same bridge is used again, so the abort must not leave anything behind that stops a
    // later run.
    EXPECT_TRUE(transcribe({}).ok());
}

TEST_F(WhisperCppBridgeTest, abortBeforeARunDoesNotCarryOver)
{
    // Nothing is running yet. A request that stayed set would stop the run that follows.
    bridge->abortTranscription();
    EXPECT_TRUE(transcribe({}).ok());
}

TEST_F(WhisperCppBridgeTest, unreadableAudioKeepsTheReadersError)
{
    Result<WhisperCppResult> result = transcribe({}, fixture.folder() + QStringLiteral("/missing.wav"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, QStringLiteral("WavHeader"));
    // A file that cannot be read must leave the bridge ready for the next one.
    EXPECT_TRUE(transcribe({}).ok());
}

TEST_F(WhisperCppBridgeTest, cleanupFreesTheModelOnce)
{
    EXPECT_TRUE(bridge->isLoaded());
    bridge->cleanup();
    EXPECT_FALSE(bridge->isLoaded());
    // The second call finds nothing left to free and must do no harm.
    bridge->cleanup();
    Result<WhisperCppResult> result = transcribe({});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, 1001);
    EXPECT_EQ(result.error().description, QStringLiteral("Whisper context not initialized"));
}

// Files transcribed side by side hold one copy of the weights, each with a state of its own.
TEST_F(WhisperCppBridgeTest, bridgesOverOneFileShareTheModelAndDecodeSideBySide)
{
    const std::shared_ptr<WhisperCppLoadedModel> first = WhisperCppLoadedModel::load(fixture.modelPath(), false);
    const std::shared_ptr<WhisperCppLoadedModel> second = WhisperCppLoadedModel::load(fixture.modelPath(), false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    // The GPU choice is part of what makes two loads the same. The first model is still held here,
    // so a different address really means a different object.
    EXPECT_NE(first.get(), WhisperCppLoadedModel::load(fixture.modelPath(), true).get());

    // A run with nothing beside it gives the words that both parallel runs have to match.
    const Result<WhisperCppResult> alone = transcribe({});
    ASSERT_TRUE(alone.ok()) << alone.error().description.toStdString();
    std::unique_ptr<WhisperCppBridge> other = WhisperCppBridge::initWithModelPath(fixture.modelPath(), false);
    ASSERT_TRUE(other);
    std::optional<Result<WhisperCppResult>> otherOutcome;
    std::thread otherWorker([&] {
        otherOutcome.emplace(other->transcribeAudioFile(fixture.speechPath(), WhisperCppDecodeOptions{{}, 0.0f, "greedy", 5}, {}));
    });
    const Result<WhisperCppResult> together = transcribe({});
    // Joined before the first assertion: an assertion that fails returns from the test, and a
    // thread still joinable at that point would end the program. It also makes the other outcome
    // ready to read.
    otherWorker.join();
    ASSERT_TRUE(together.ok());
    ASSERT_TRUE(otherOutcome->ok()) << otherOutcome->error().description.toStdString();
    const Result<WhisperCppResult>& sideBySide = *otherOutcome;
    for (const Result<WhisperCppResult>* result : {&together, &sideBySide}) {
        ASSERT_EQ(result->value().segments.size(), alone.value().segments.size());
        EXPECT_EQ(wordsOf(result->value().segments), wordsOf(alone.value().segments));
    }

    // One bridge's end leaves the shared weights to the other.
    other->cleanup();
    EXPECT_TRUE(transcribe({}).ok());
}

// Files one after another: once a freed state's buffers have raised malloc's mapping threshold, the next state
// lands on the heap; the freed one's pages must not stay resident beside it.
TEST_F(WhisperCppBridgeTest, aFreedStateLeavesItsPagesToTheSystem)
{
    // Holds the weights through the whole test, so that cleanup() frees only the state and the
    // weights do not count in the readings.
    const std::shared_ptr<WhisperCppLoadedModel> weights = WhisperCppLoadedModel::load(fixture.modelPath(), false);
    // A first run and cleanup come before the measuring, so that one-time allocations and the
    // raised mapping threshold are already in place.
    ASSERT_TRUE(transcribe({}).ok());
    bridge->cleanup();
    malloc_trim(0); // the start, whatever the mend does, so only the next state's pages count
    const long before = residentKilobytes();
    bridge = WhisperCppBridge::initWithModelPath(fixture.modelPath(), false);
    ASSERT_TRUE(bridge);
    ASSERT_TRUE(transcribe({}).ok());
    // Taken before cleanup(), while the state is still held, to learn how much memory it takes.
    const long during = residentKilobytes();
    bridge->cleanup();
    // With 50000 kB before and 90000 kB during, less than 10000 kB may remain, so this must read
    // below 60000. Were the readings all -1, the check would compare 0 with 0 and fail rather than
    // pass unseen.
    const long after = residentKilobytes();
    // What stays is the run's few live allocations (the log's, the callbacks'), far below the state's own pages.
    EXPECT_LT(after - before, (during - before) / 4) << "before " << before << " kB, with the state " << during
                                                     << " kB, after freeing it " << after << " kB";
}

TEST(WhisperCppBridgeLoad, aFileReplacedInPlaceLoadsAfresh)
{
    const TinyModelFixture& fixture = TinyModelFixture::shared();
    QTemporaryDir dir;
    // A copy, because changing the time of the shared model file would affect other tests.
    const QString copy = dir.filePath(QStringLiteral("model.ggml"));
    ASSERT_TRUE(QFile::copy(fixture.modelPath(), copy));
    // Still held when the file is loaded again, so a load that went by the path alone would give
    // back this same object.
    const std::shared_ptr<WhisperCppLoadedModel> before = WhisperCppLoadedModel::load(copy, false);
    ASSERT_TRUE(before);
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Only the time changes, not the content, and it moves an hour back: a check for newer files
    // alone would miss it. Qt needs the file open to set its time.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    const std::shared_ptr<WhisperCppLoadedModel> after = WhisperCppLoadedModel::load(copy, false);
    ASSERT_TRUE(after);
    EXPECT_NE(before.get(), after.get());
}

TEST(WhisperCppBridgeLoad, givesNothingForFilesThatAreNoModel)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.ggml"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists and can be read, so it is the content that has to be refused; the missing
    // file below covers the other way to fail.
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_FALSE(WhisperCppBridge::initWithModelPath(garbage, false));
    EXPECT_FALSE(WhisperCppBridge::initWithModelPath(dir.filePath(QStringLiteral("missing.ggml")), false));
}

}
