/*
 * Runs the asynchronous bridge on a real tiny model and checks the order, kind and wording of what
 * it reports. A run is started on the main thread and its outcome comes back through the event
 * loop, so a test has to process events before it can look at it. The outcome is a variant of
 * result and error, and tests assert which one it holds before taking it out.
 */
#include "EventWait.h"
#include "TinyModelFixture.h"

#include "engines/whispercpp/WhisperCppAsyncBridge.h"

namespace {

class WhisperCppAsyncBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.problem().isEmpty()) << fixture.problem().toStdString();
        engine = WhisperCppAsyncBridge::create(fixture.modelPath(), false);
        ASSERT_TRUE(engine);
    }

    // Makes the asynchronous call look like a blocking one: the completion fills the local outcome
    // while this thread processes events.
    WhisperCppAsyncOutcome transcribe(WhisperCppEngine::Callbacks callbacks, const QString& audio)
    {
        std::optional<WhisperCppAsyncOutcome> outcome;
        engine->transcribe(audio, WhisperCppDecodeOptions{QStringLiteral("en"), 0.0f, "greedy", 5},
                           std::move(callbacks), [&](const WhisperCppAsyncOutcome& o) { outcome = o; });
        EXPECT_TRUE(processEventsUntil([&] { return outcome.has_value(); }));
        return *outcome;
    }

    TinyModelFixture& fixture = TinyModelFixture::shared();
    std::unique_ptr<WhisperCppAsyncBridge> engine;
};

TEST_F(WhisperCppAsyncBridgeTest, deliversEveryLiveSegmentBeforeTheResult)
{
    QList<WhisperCppAsyncSegment> live;
    bool resultSeenBeforeSegments = false;
    std::optional<WhisperCppAsyncOutcome> outcome;
    WhisperCppEngine::Callbacks callbacks;
    callbacks.segments = [&](const QList<WhisperCppAsyncSegment>& batch) {
        // The completion sets outcome, so a batch that finds it filled came too late; |= keeps
        // that finding when later batches arrive.
        resultSeenBeforeSegments |= outcome.has_value();
        live << batch;
    };
    engine->transcribe(fixture.speechPath(), WhisperCppDecodeOptions{QStringLiteral("en"), 0.0f, "greedy", 5},
                       callbacks, [&](const WhisperCppAsyncOutcome& o) { outcome = o; });
    EXPECT_FALSE(outcome.has_value()); // the call itself never waits for whisper.cpp
    ASSERT_TRUE(processEventsUntil([&] { return outcome.has_value(); }));

    // An assertion, because std::get throws when the variant holds the other type.
    ASSERT_TRUE(std::holds_alternative<WhisperCppAsyncResult>(*outcome));
    const auto& result = std::get<WhisperCppAsyncResult>(*outcome);
    EXPECT_FALSE(resultSeenBeforeSegments);
    // No events are processed after the result, so equal counts mean that the live segments had
    // all arrived by then.
    EXPECT_EQ(live.size(), result.segments.size());
    EXPECT_EQ(result.language, QStringLiteral("en"));
}

TEST_F(WhisperCppAsyncBridgeTest, missingAudioFailsWithItsPath)
{
    const QString missing = fixture.folder() + QStringLiteral("/none.wav");
    const WhisperCppAsyncOutcome outcome = transcribe({}, missing);
    ASSERT_TRUE(std::holds_alternative<WhisperCppAsyncError>(outcome));
    EXPECT_EQ(std::get<WhisperCppAsyncError>(outcome).description(),
              QStringLiteral("Transcription failed: Audio file not found: ") + missing);
}

TEST_F(WhisperCppAsyncBridgeTest, stopOnRequestBecomesCancelled)
{
    WhisperCppEngine::Callbacks callbacks;
    // Says yes from the first time it is asked, so the run has no chance to finish normally.
    callbacks.cancel = [] { return true; };
    const WhisperCppAsyncOutcome outcome = transcribe(callbacks, fixture.speechPath());
    ASSERT_TRUE(std::holds_alternative<WhisperCppAsyncError>(outcome));
    // Cancelling has a kind and a text of its own, without the "Transcription failed:" that starts
    // the messages for bad audio.
    EXPECT_EQ(std::get<WhisperCppAsyncError>(outcome).kind(), WhisperCppAsyncError::Kind::transcriptionCancelled);
    EXPECT_EQ(std::get<WhisperCppAsyncError>(outcome).description(), QStringLiteral("Transcription was cancelled"));
}

TEST_F(WhisperCppAsyncBridgeTest, unreadableAudioFailsWithTheReadersMessage)
{
    // The file has to exist, or the run would end with the "not found" message of the missing file
    // instead of the reader's.
    const QString notAudio = fixture.modelPath(); // exists, but is no WAV file
    const WhisperCppAsyncOutcome outcome = transcribe({}, notAudio);
    ASSERT_TRUE(std::holds_alternative<WhisperCppAsyncError>(outcome));
    EXPECT_EQ(std::get<WhisperCppAsyncError>(outcome).description(),
              QStringLiteral("Transcription failed: Cannot read ") + notAudio
                  + QStringLiteral(": it is not a RIFF/WAVE file"));
}

TEST_F(WhisperCppAsyncBridgeTest, afterCleanupItIsNotInitialized)
{
    // The engine object lives on after this, and a later run must still call its completion, with
    // an error, rather than leave the caller waiting.
    engine->cleanup();
    const WhisperCppAsyncOutcome outcome = transcribe({}, fixture.speechPath());
    ASSERT_TRUE(std::holds_alternative<WhisperCppAsyncError>(outcome));
    EXPECT_EQ(std::get<WhisperCppAsyncError>(outcome).description(), QStringLiteral("WhisperCpp bridge not initialized"));
}

TEST(WhisperCppAsyncBridgeCreate, givesNothingWithoutAModelFile)
{
    QTemporaryDir dir;
    EXPECT_FALSE(WhisperCppAsyncBridge::create(dir.filePath(QStringLiteral("absent.ggml")), false));
}

}
