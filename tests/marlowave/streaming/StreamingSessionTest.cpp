/*
 * Checks that a session keeps one manager per audio source, loads its models once for all of them,
 * and lets go of both on cleanup. Tests create streams through the session, then push audio
 * straight into the managers it returns and read the update streams, the log and the load count.
 * Removing a stream only takes it out of the session, whereas cleanup also cancels the managers,
 * so audio pushed afterwards is dropped. A failed load or start must leave no stream registered.
 */
#include "LogRecorder.h"
#include "StreamingTestSupport.h"

#include <marlowave/streaming/StreamingAsrError.h>
#include <marlowave/streaming/StreamingAsrSession.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace marlowave;
using namespace streamingtest;

// Sessions over scripted models; the loader counts how often the session loads them.
class StreamingSessionTest : public ::testing::Test {
protected:
    LogRecorder logs;
    ScriptedParakeet parakeet;
    std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
    std::optional<Error> loadError;
    // Declared last because the loader uses the members above through `this`: they are built
    // before the session and destroyed after it.
    StreamingAsrSession session{[this]() -> Result<AsrModels> {
        // Counted before the error check, so a failed load counts as well.
        ++*loads;
        if (loadError)
            return *loadError;
        return parakeet.models();
    }};

    void SetUp() override
    {
        *parakeet.script = [](std::int64_t frame, std::int64_t) {
            // One token on frame 0 and blanks after it are enough for a window to give an update.
            return frame == 0 ? ScriptedParakeet::Decision{3, 0.9f, 1} : ScriptedParakeet::Decision{blank, 1.0f, 4};
        };
    }
};

TEST_F(StreamingSessionTest, OneManagerPerSourceOnModelsLoadedOnce)
{
    auto microphone = session.createStream(AudioSource::microphone, StreamingAsrConfig::shortContext);
    ASSERT_TRUE(microphone) << microphone.error().description();
    auto again = session.createStream(AudioSource::microphone, StreamingAsrConfig::longContext);
    ASSERT_TRUE(again);
    // Compares the managers themselves, so an equal but separate one would not pass.
    EXPECT_EQ(again.value(), microphone.value());
    EXPECT_EQ(again.value()->config(), StreamingAsrConfig::shortContext) << "the second configuration is ignored";
    EXPECT_TRUE(logged(logs, AppLogger::Level::warning, "Stream already exists for source: microphone. Returning existing stream."));

    auto system = session.createStream(AudioSource::system, StreamingAsrConfig::longContext);
    ASSERT_TRUE(system);
    EXPECT_NE(system.value(), microphone.value());
    EXPECT_EQ(system.value()->source(), AudioSource::system);
    // Still 1 with two managers running: the second source reuses the models loaded for the first.
    EXPECT_EQ(*loads, 1);
    EXPECT_EQ(session.activeStreams().size(), 2u);
    EXPECT_EQ(session.getStream(AudioSource::system), system.value());

    // An empty Status means success, so initializing again is harmless and loads nothing.
    ASSERT_FALSE(session.initialize());
    EXPECT_EQ(*loads, 1);
    EXPECT_TRUE(logged(logs, AppLogger::Level::info, "Models already loaded, skipping initialization"));
}

TEST_F(StreamingSessionTest, ARemovedManagerKeepsRunningAndTheSourceGetsANewOne)
{
    auto first = session.createStream(AudioSource::microphone, StreamingAsrConfig::shortContext);
    ASSERT_TRUE(first);
    auto updates = first.value()->transcriptionUpdates();
    session.removeStream(AudioSource::microphone);
    EXPECT_TRUE(logged(logs, AppLogger::Level::info, "Removed stream for source: microphone"));
    EXPECT_EQ(session.getStream(AudioSource::microphone), nullptr);
    // Only the session's own records: the removed manager keeps running and logs from its own thread.
    const auto sessionRecords = [&] {
        const auto records = logs.records();
        return std::count_if(records.begin(), records.end(), [](const auto& record) { return record.category == "StreamingSession"; });
    };
    const auto before = sessionRecords();
    session.removeStream(AudioSource::microphone);
    EXPECT_EQ(sessionRecords(), before) << "removing an absent source logs nothing";

    // 208000 samples are the 11 s chunk plus 2 s of right context at 16 kHz, just enough for one
    // window without finish().
    push(*first.value(), 0, 208000);
    EXPECT_TRUE(updates.next()) << "the removed manager still decodes";
    auto second = session.createStream(AudioSource::microphone, StreamingAsrConfig::shortContext);
    ASSERT_TRUE(second);
    EXPECT_NE(second.value(), first.value());
    // The session no longer knows this manager, so the test ends its stream itself.
    ASSERT_TRUE(first.value()->finish());
}

TEST_F(StreamingSessionTest, CleanupCancelsEveryManagerAndDropsTheModels)
{
    auto microphone = session.createStream(AudioSource::microphone, StreamingAsrConfig::shortContext);
    auto system = session.createStream(AudioSource::system, StreamingAsrConfig::shortContext);
    ASSERT_TRUE(microphone && system);
    auto microphoneUpdates = microphone.value()->transcriptionUpdates();
    auto systemUpdates = system.value()->transcriptionUpdates();
    session.cleanup();
    EXPECT_TRUE(session.activeStreams().empty());
    // Cancelling ends the update streams, so next() returns empty here instead of waiting for
    // audio.
    EXPECT_FALSE(microphoneUpdates.next());
    EXPECT_FALSE(systemUpdates.next());
    push(*microphone.value(), 0, 208000);
    // finish() still succeeds on a cancelled manager, though a full window of audio was pushed
    // after the cancel.
    ASSERT_TRUE(microphone.value()->finish());
    EXPECT_TRUE(parakeet.log->firstSamples.empty()) << "audio after the cleanup is dropped";

    std::vector<std::string> sessionLines;
    for (const auto& record : logs.records()) {
        // The managers' cancel lines are picked by their text, which shows that each cancel comes
        // before the session's own line about it.
        if (record.category == "StreamingSession" || record.message == "StreamingAsrManager cancelled")
            sessionLines.push_back(record.message);
    }
    const std::vector<std::string> expected{"Cleaning up StreamingAsrSession...", "StreamingAsrManager cancelled",
                                            "Cancelled stream for source: microphone", "StreamingAsrManager cancelled",
                                            "Cancelled stream for source: system", "StreamingAsrSession cleanup complete"};
    // Creating the streams may log session lines too, so only the tail is compared. Without this
    // check, a shorter list would put the start of that tail before the beginning of the vector.
    ASSERT_GE(sessionLines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(sessionLines.end() - std::ptrdiff_t(expected.size()), sessionLines.end()), expected);

    ASSERT_TRUE(session.createStream(AudioSource::microphone, StreamingAsrConfig::shortContext));
    EXPECT_EQ(*loads, 2) << "the models load anew after a cleanup";
}

TEST_F(StreamingSessionTest, LoadAndStartFailuresRegisterNothing)
{
    loadError = Error{Error::Kind::fileNoSuchFile, "no models here"};
    auto failed = session.createStream(AudioSource::microphone, StreamingAsrConfig::shortContext);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "no models here");
    EXPECT_TRUE(session.activeStreams().empty());

    loadError.reset();
    auto badConfig = session.createStream(AudioSource::microphone, StreamingAsrConfig::custom(0.0, 0.5));
    ASSERT_FALSE(badConfig);
    EXPECT_EQ(badConfig.error().kind, Error::Kind::streamInvalidConfiguration);
    EXPECT_TRUE(session.activeStreams().empty());
    // One failed load and one that succeeded before the configuration was refused. A count of 1
    // would mean the session had taken the failure for loaded models.
    EXPECT_EQ(*loads, 2) << "the failed load left no models behind";
}
