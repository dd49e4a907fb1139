/*
 * Runs the transcription runner against a scripted engine, so a test decides when words arrive and
 * how a run ends. start() begins a run and processes events until the engine has it; the test then
 * calls deliver() and finish() on the shared control object. Effects on the job and the runner are
 * checked right after these calls. Closed segments are written batch by batch, and how the run
 * ends decides what happens to the words still buffered.
 */
#include "RunnerFixture.h"
#include "ScriptedEngine.h"

#include "model/TranscribeJob.h"
#include "model/Vocabulary.h"

#include <QFile>

// The runner's own rules, with the engine driven by hand.
namespace {

WhisperCppAsyncSegment segmentOf(std::initializer_list<WhisperCppAsyncWord> words)
{
    WhisperCppAsyncSegment segment;
    segment.words = words;
    return segment;
}

class WhisperCppTranscribeVMScriptedTest : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        QFile file(modelPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)); // the runner only checks that it is there
        // The factory gets the same control object the test holds, which is how the test reaches
        // the engine the runner creates.
        runner = std::make_unique<WhisperCppTranscribeVM>(*context, job, settings.get(), ScriptedEngine::factory(engine));
    }

    // Starts a run and waits until the engine has it.
    void start(const QString& language = QStringLiteral("auto"))
    {
        // Reset here because a test may start a second run on the same runner.
        finished = false;
        runner->transcribe(QUrl::fromLocalFile(QStringLiteral("/audio/talk.wav")), row.get(), language,
                           [this] { finished = true; });
        // Loading needs the event loop. finished is part of the condition because a failed load
        // ends the run without the engine ever running.
        ASSERT_TRUE(processEventsUntil([this] { return engine->running() || finished; }));
    }

    std::shared_ptr<ScriptedEngine::Control> engine = std::make_shared<ScriptedEngine::Control>();
    std::unique_ptr<WhisperCppTranscribeVM> runner;
    bool finished = false;
};

TEST_F(WhisperCppTranscribeVMScriptedTest, handsTheSettingsAndLanguageToTheEngine)
{
    settings->setUseGPUWhisperCpp(false);
    settings->setTemperatureWhisperCpp(0.4f);
    settings->setWhisperCppDecodingStrategy(WhisperCppDecodingStrategy::beam);
    settings->setWhisperCppBeamSize(3);
    start(QStringLiteral("de"));
    EXPECT_EQ(engine->modelPath, modelPath);
    EXPECT_FALSE(engine->useGPU);
    EXPECT_EQ(engine->audioPath, QStringLiteral("/audio/talk.wav"));
    EXPECT_EQ(engine->options->language, QStringLiteral("de"));
    EXPECT_FLOAT_EQ(engine->options->temperature, 0.4f);
    EXPECT_EQ(engine->options->decodingStrategy, QStringLiteral("beam"));
    EXPECT_EQ(engine->options->beamSize, 3);
    engine->finish(WhisperCppAsyncResult{});

    start(QStringLiteral("auto"));
    // "auto" reaches the engine as no language at all, unlike a named one such as "de".
    EXPECT_FALSE(engine->options->language.has_value());
}

TEST_F(WhisperCppTranscribeVMScriptedTest, handsTheJobsVocabularyOrElseTheSettingsToTheEngine)
{
    Vocabulary::saveSetting(QStringLiteral("Anna Lindqvist\nScrivora"));
    start();
    EXPECT_EQ(engine->options->vocabulary, QStringLiteral("Anna Lindqvist\nScrivora"));
    engine->finish(WhisperCppAsyncResult{});

    // The setting is still stored, but a list on the job itself replaces it; the two are not
    // merged.
    job->setVocabulary(QStringLiteral("Berit Olsen"));
    start();
    EXPECT_EQ(engine->options->vocabulary, QStringLiteral("Berit Olsen"));
    engine->finish(WhisperCppAsyncResult{});
    Vocabulary::saveSetting(QString());
}

TEST_F(WhisperCppTranscribeVMScriptedTest, writesClosedSegmentsPerBatchAndFlushesTheRestAtTheEnd)
{
    start();
    engine->deliver({segmentOf({{" Wait", 1.234, 1.5, 0.9}, {" here", 1.5, 2.0, 0.8}})});
    EXPECT_TRUE(job->segments().isEmpty()); // no closing mark yet
    // The comma joins " here" from the earlier batch and closes the first segment. " then" and "
    // go" come in separate engine segments yet end up in one stored segment, since the runner
    // regroups the words.
    engine->deliver({segmentOf({{",", 2.0, 2.1, 0.5}, {" then", 2.1, 2.5, 0.9}}), segmentOf({{" go", 2.5, 5.678, 0.7}})});
    ASSERT_EQ(job->segments().size(), 1);
    // The result's own segment list is empty, so the stored rows can only come from the delivered
    // batches. The result supplies the language.
    engine->finish(WhisperCppAsyncResult{QStringLiteral("Wait here, then go"), QStringLiteral("fr"), {}});
    ASSERT_TRUE(finished);
    EXPECT_FALSE(runner->hasError());
    EXPECT_EQ(job->language(), QStringLiteral("fr"));
    EXPECT_EQ(engine->cleanups, 1);

    const QList<TranscribeSegment*> segments = storedSegments();
    ASSERT_EQ(textsOf(segments), (QStringList{"Wait here,", "then go"}));
    TranscribeSegment* first = segments[0];
    EXPECT_FLOAT_EQ(first->start(), 1.234f);
    EXPECT_FLOAT_EQ(first->end(), 2.1f);
    // 2.1 - 1.23 = 0.87: the duration uses the rounded start, although the stored start stays
    // 1.234.
    EXPECT_NEAR(first->duration(), 0.87f, 1e-5);
    EXPECT_FALSE(first->favorite());
    EXPECT_EQ(first->id(), first->id().toUpper());
    EXPECT_EQ(first->job()->id(), job->id());
    ASSERT_EQ(first->orderedWords().size(), 2);
    EXPECT_EQ(first->orderedWords()[1]->word(), QStringLiteral(" here,"));
    EXPECT_FLOAT_EQ(first->orderedWords()[1]->probability(), 0.5f);
    EXPECT_EQ(wordPositions(first), (QList<qint64>{1, 2}));
    TranscribeSegment* flushed = segments[1];
    EXPECT_EQ(flushed->position(), 1);
    EXPECT_FLOAT_EQ(flushed->start(), 2.1f);
    EXPECT_FLOAT_EQ(flushed->end(), 5.68f);
    // The comma used up position 3 before it was merged, so the flushed words go on at 4.
    EXPECT_EQ(wordPositions(flushed), (QList<qint64>{4, 5}));
}

// The language is replaced only when the result names one, so the user's choice is not wiped.
TEST_F(WhisperCppTranscribeVMScriptedTest, aResultWithoutLanguageLeavesTheJobsLanguage)
{
    job->setLanguage(QStringLiteral("de"));
    start();
    engine->finish(WhisperCppAsyncResult{});
    EXPECT_EQ(job->language(), QStringLiteral("de"));
}

TEST_F(WhisperCppTranscribeVMScriptedTest, cancelKeepsClosedSegmentsAndDropsTheBufferedWords)
{
    start();
    // " world." closes a segment, which is written at once. " And" stays in the buffer and is what
    // cancelling has to drop.
    engine->deliver({segmentOf({{" Hello", 0, 1, 0.9}, {" world.", 1, 2, 0.9}, {" And", 2, 3, 0.9}})});
    QStringList labels;
    // Connected before the cancel, because both label changes happen inside cancelTranscription():
    // first the notice, then no label, shown here as an empty string.
    QObject::connect(runner.get(), &WhisperCppTranscribeVM::stateChanged,
                     [&] { labels << runner->transcriptionProgressLabel().value_or(QString()); });

    runner->cancelTranscription();
    EXPECT_EQ(engine->aborts, 1);
    EXPECT_EQ(labels, (QStringList{"Cancelling...", ""}));
    EXPECT_TRUE(runner->isCancelled());
    EXPECT_FALSE(runner->isTranscribing());
    EXPECT_TRUE(engine->callbacks.cancel()); // what the decoding thread now reads
    // " And more." would have closed a second segment, so the single stored one below shows that
    // batches arriving after a cancel are ignored.
    engine->deliver({segmentOf({{" more.", 3, 4, 0.9}})});
    engine->finish(WhisperCppAsyncError::transcriptionCancelled());

    ASSERT_TRUE(finished);
    EXPECT_TRUE(runner->isCancelled());
    EXPECT_FALSE(runner->hasError());
    EXPECT_EQ(engine->cleanups, 1);
    EXPECT_EQ(textsOf(storedSegments()), QStringList{"Hello world."});
}

TEST_F(WhisperCppTranscribeVMScriptedTest, aResultArrivingAfterCancelKeepsTheModelLoaded)
{
    start();
    runner->cancelTranscription();
    // The engine got to the end before it noticed the cancel and sends a normal result. The run
    // still counts as cancelled, and the result's language is not taken over.
    engine->finish(WhisperCppAsyncResult{QStringLiteral("late"), QStringLiteral("fr"), {segmentOf({{" late", 0, 1, 1}})}});
    ASSERT_TRUE(finished);
    EXPECT_TRUE(runner->isCancelled());
    // Cleanup follows the cancelled error in the test above, but not a result that merely comes
    // late.
    EXPECT_EQ(engine->cleanups, 0);
    EXPECT_NE(job->language(), QStringLiteral("fr"));

    start(); // the next run clears the request
    EXPECT_FALSE(engine->callbacks.cancel());
}

TEST_F(WhisperCppTranscribeVMScriptedTest, cancelWhileTheModelLoadsEndsTheRunBeforeDecoding)
{
    finished = false;
    // Called directly because start() would wait until the engine is running, and the cancel has
    // to come before that.
    runner->transcribe(QUrl::fromLocalFile(QStringLiteral("/audio/talk.wav")), row.get(), QStringLiteral("en"),
                       [this] { finished = true; });
    runner->cancelTranscription();
    ASSERT_TRUE(processEventsUntil([this] { return finished; }));
    EXPECT_TRUE(runner->isCancelled());
    EXPECT_FALSE(runner->isTranscribing());
    EXPECT_FALSE(engine->running());
    // The options are handed over when decoding is requested, so their absence shows that decoding
    // was never asked for.
    EXPECT_FALSE(engine->options.has_value());
}

TEST_F(WhisperCppTranscribeVMScriptedTest, anEngineFailureKeepsWhatWasWritten)
{
    start();
    // " Done." is closed and written before the failure. " half" is still buffered, and a failed
    // run does not flush it.
    engine->deliver({segmentOf({{" Done.", 0, 1, 0.9}, {" half", 1, 2, 0.9}})});
    engine->finish(WhisperCppAsyncError::transcriptionFailed(QStringLiteral("Whisper inference failed")));
    ASSERT_TRUE(finished);
    EXPECT_TRUE(runner->hasError());
    EXPECT_EQ(runner->errorMessage(), QStringLiteral("Transcription failed: Transcription failed: Whisper inference failed"));
    EXPECT_FALSE(runner->isTranscribing());
    EXPECT_EQ(textsOf(storedSegments()), QStringList{"Done."});
}

TEST_F(WhisperCppTranscribeVMScriptedTest, aModelThatWillNotLoadIsASetupFailure)
{
    // Makes the scripted load fail, so the wait in start() ends through finished and the message
    // gets the setup prefix, not the transcription one.
    engine->failLoad = true;
    start();
    ASSERT_TRUE(finished);
    EXPECT_EQ(runner->errorMessage(), QStringLiteral("Failed to set up Whisper.cpp: WhisperCpp bridge not initialized"));
}

}
