/*
 * Runs StreamingAsrManager on scripted models, so that its windows, token times, texts and
 * transcripts can be checked exactly. A test adjusts the fixture's functions, starts a manager,
 * opens the update stream, pushes audio and calls finish. The script set in SetUp answers the
 * decoding steps while the shared log notes each window. Read that log and emittedFrames only
 * after finish, because both are written during recognition. Open the update stream before
 * pushing, or its updates are lost.
 */
#include "LogRecorder.h"
#include "StreamingTestSupport.h"

#include <marlowave/streaming/StreamingAsrError.h>
#include <marlowave/streaming/StreamingAsrManager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace marlowave;
using namespace streamingtest;

namespace {

using Window = std::pair<std::int64_t, std::int64_t>;

}

// Scripted models that emit one token at the first step of each window: the piece for the window's
// start second, with a confidence the test chooses per window start.
class StreamingManagerTest : public ::testing::Test {
protected:
    LogRecorder logs;
    ScriptedParakeet parakeet;
    // The script consults these while a window is decoded, so a test has to replace them before it
    // pushes audio.
    std::function<float(std::int64_t windowStart)> confidence = [](std::int64_t) { return 0.9f; };
    std::function<bool(std::int64_t windowStart)> speaks = [](std::int64_t) { return true; };
    std::shared_ptr<std::vector<std::int64_t>> emittedFrames = std::make_shared<std::vector<std::int64_t>>();

    void SetUp() override
    {
        auto seen = std::make_shared<std::size_t>(0);
        *parakeet.script = [this, log = parakeet.log, seen](std::int64_t frame, std::int64_t) {
            // A window adds its entry to firstSamples before its decoding steps begin. An
            // unchanged count therefore means a later step of the same window, which gets a blank;
            // that is how a window yields no more than one token.
            if (log->firstSamples.size() == *seen)
                return ScriptedParakeet::Decision{blank, 1.0f, 4};
            *seen = log->firstSamples.size();
            const std::int64_t start = indexOf(log->firstSamples.back());
            if (!speaks(start))
                return ScriptedParakeet::Decision{blank, 1.0f, 4};
            emittedFrames->push_back(frame);
            return ScriptedParakeet::Decision{tokenFor(start), confidence(start), 1};
        };
    }

    // Ids stay within 1 to 8: a window at sample 144000 starts at second 9 and gets 1 + 9 % 8 = 2.
    // Starts 8 s apart share an id, which matters when choosing windows to tell apart.
    static std::int64_t tokenFor(std::int64_t windowStart) { return 1 + (windowStart / 16000) % 8; }

    // The decoded windows as [first, end) stream samples, read once the recognition thread is done.
    std::vector<Window> windows() const
    {
        std::vector<Window> decoded;
        for (std::size_t i = 0; i < parakeet.log->firstSamples.size(); ++i) {
            // The end comes from the audio length, not from the signal size, which can include
            // padding.
            const std::int64_t first = indexOf(parakeet.log->firstSamples[i]);
            decoded.emplace_back(first, first + parakeet.log->audioLengths[i]);
        }
        return decoded;
    }

    std::unique_ptr<StreamingAsrManager> started(StreamingAsrConfig config = StreamingAsrConfig::shortContext)
    {
        auto manager = std::make_unique<StreamingAsrManager>(config);
        // A Status that tests true means failure, the reverse of what finish returns. EXPECT is
        // needed because ASSERT only works in functions that return void.
        const Status failed = manager->startWithModels(parakeet.models());
        EXPECT_FALSE(failed) << failed->description();
        return manager;
    }
};

TEST_F(StreamingManagerTest, WindowsFollowTheStreamAndTheFlushTakesTheRest)
{
    struct Case {
        const char* name;
        StreamingAsrConfig config;
        std::int64_t samples;
        std::int64_t bufferSize;
        std::vector<Window> windows;
    };
    // With the short context a chunk is 176000 samples with 32000 of context on each side. The
    // first window ends at 176000 + 32000 = 208000; the next chunk starts at 176000, so its window
    // runs from 144000 to 384000. finish decodes what remains, again with left context.
    const Case cases[] = {
        {"one sample short of the first window", StreamingAsrConfig::shortContext, 207999, 16000, {{0, 176000}, {144000, 207999}}},
        {"exactly the first window", StreamingAsrConfig::shortContext, 208000, 16000, {{0, 208000}, {144000, 208000}}},
        {"shorter than a chunk", StreamingAsrConfig::shortContext, 160000, 16000, {{0, 160000}}},
        {"flush without right context", StreamingAsrConfig::shortContext, 320000, 16000, {{0, 208000}, {144000, 320000}}},
        {"35 s in small buffers", StreamingAsrConfig::shortContext, 560000, 4000,
         {{0, 208000}, {144000, 384000}, {320000, 560000}, {496000, 560000}}},
        {"35 s in one buffer", StreamingAsrConfig::shortContext, 560000, 560000,
         {{0, 208000}, {144000, 384000}, {320000, 560000}, {496000, 560000}}},
        {"long context", StreamingAsrConfig::longContext, 512000, 16000, {{0, 272000}, {80000, 512000}, {320000, 512000}}},
    };
    // The long context uses chunks of 240000 with 160000 to the left and 32000 to the right, so
    // its second window runs from 80000 to 512000.
    for (const Case& c : cases) {
        parakeet.log->firstSamples.clear();
        parakeet.log->audioLengths.clear();
        auto manager = started(c.config);
        push(*manager, 0, c.samples, c.bufferSize);
        ASSERT_TRUE(manager->finish()) << c.name;
        EXPECT_EQ(windows(), c.windows) << c.name;
    }
    // signalSizes is not cleared between cases, so its last three entries belong to the long
    // context. Those windows hold 272000, 432000 and 192000 samples, and only the last is short
    // enough to be padded to 240000.
    const std::vector<std::int64_t> lastSignals(parakeet.log->signalSizes.end() - 3, parakeet.log->signalSizes.end());
    EXPECT_EQ(lastSignals, (std::vector<std::int64_t>{272000, 432000, 240000})) << "windows over 15 s are decoded unpadded";
}

TEST_F(StreamingManagerTest, TokenTimesAreInStreamTimeWithTruncatedFrameOffsets)
{
    auto manager = started();
    auto updates = manager->transcriptionUpdates();
    push(*manager, 0, 208000);
    ASSERT_TRUE(manager->finish());
    const auto received = drain(updates);
    ASSERT_EQ(received.size(), 2u);
    ASSERT_EQ(emittedFrames->size(), 2u);
    ASSERT_EQ(received[0].tokenTimings.size(), 1u);
    ASSERT_EQ(received[1].tokenTimings.size(), 1u);
    // The second window starts at sample 144000, frame 112.5, and shifts its frames by 112.
    EXPECT_DOUBLE_EQ(received[0].tokenTimings[0].startTime, double((*emittedFrames)[0]) * 0.08);
    // A shift of 112 frames is 8.96 s although the window begins at 9.0 s, so a token at its frame
    // 0 would be reported at 8.96 s.
    EXPECT_DOUBLE_EQ(received[1].tokenTimings[0].startTime, double((*emittedFrames)[1] + 112) * 0.08);
    EXPECT_EQ(received[1].tokenIds, (std::vector<std::int64_t>{tokenFor(144000)}));
    EXPECT_EQ(received[1].tokens(), (std::vector<std::string>{received[1].tokenTimings[0].token}));
}

TEST_F(StreamingManagerTest, ConfidentWindowsWithEnoughAudioPromoteTheTextBeforeThem)
{
    confidence = [](std::int64_t start) { return start == 144000 ? 0.5f : 0.9f; };
    auto manager = started();
    auto updates = manager->transcriptionUpdates();
    push(*manager, 0, 560000);
    auto text = manager->finish();
    ASSERT_TRUE(text) << text.error().description();
    const auto received = drain(updates);
    std::vector<std::string> texts;
    std::vector<bool> confirmed;
    for (const auto& update : received) {
        texts.push_back(update.text);
        confirmed.push_back(update.isConfirmed);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"he", "llo", "a", "d"}));
    // isConfirmed speaks of the window that just came in, whose own text is still volatile. A
    // confident window confirms the text before it: the third promotes "llo", the fourth "a", and
    // "d" stays volatile.
    EXPECT_EQ(confirmed, (std::vector<bool>{true, false, true, true}));
    // "he" was volatile when a low-confidence window replaced it, so only the final text keeps it.
    EXPECT_EQ(manager->confirmedTranscript(), "llo a");
    EXPECT_EQ(manager->volatileTranscript(), "d");
    EXPECT_EQ(text.value(), "hello a d");
    EXPECT_TRUE(logged(logs, AppLogger::Level::debug, "VOLATILE (0.5): low confidence - updated volatile 'llo'"));
    // The third window ends at sample 560000 and cannot be decoded before all the audio has
    // arrived, so this line shows 35.0 s on every run.
    EXPECT_TRUE(logged(logs, AppLogger::Level::debug, "CONFIRMED (0.9, 35.0s context): promoted to confirmed; new volatile 'a'"));
}

TEST_F(StreamingManagerTest, NothingIsConfirmedBeforeEnoughAudioHasArrived)
{
    auto manager = started(StreamingAsrConfig::custom(4.0, 0.5));
    auto updates = manager->transcriptionUpdates();
    push(*manager, 0, 96000);
    ASSERT_TRUE(manager->finish());
    const auto received = drain(updates);
    ASSERT_FALSE(received.empty());
    EXPECT_FALSE(received[0].isConfirmed);
    // A confidence of 0.9 is not enough by itself: 96000 samples are only 6.0 s of audio.
    EXPECT_TRUE(logged(logs, AppLogger::Level::debug, "VOLATILE (0.9): insufficient context (6.0s) - updated volatile 'he'"));
    EXPECT_EQ(manager->confirmedTranscript(), "");
}

TEST_F(StreamingManagerTest, AnEmptyWindowIsNeverConfirmedButReplacesTheVolatileText)
{
    speaks = [](std::int64_t start) { return start == 0; };
    auto manager = started();
    auto updates = manager->transcriptionUpdates();
    push(*manager, 0, 384000);
    auto text = manager->finish();
    const auto received = drain(updates);
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[1].text, "");
    EXPECT_FLOAT_EQ(received[1].confidence, 0.1f);
    EXPECT_FALSE(received[1].isConfirmed);
    EXPECT_TRUE(received[1].tokens().empty());
    // The empty text replaced "he" without promoting it, so both transcripts are empty, while
    // finish still returns the word.
    EXPECT_EQ(manager->volatileTranscript(), "");
    EXPECT_EQ(manager->confirmedTranscript(), "");
    EXPECT_EQ(text.value(), "he");
}

TEST_F(StreamingManagerTest, FinishWithoutAStartReturnsTheTranscripts)
{
    StreamingAsrManager manager;
    auto text = manager.finish();
    ASSERT_TRUE(text);
    EXPECT_EQ(text.value(), "");
    EXPECT_TRUE(logged(logs, AppLogger::Level::info, "Final transcription: 0 characters"));
}

TEST_F(StreamingManagerTest, OnlyTheNewestUpdateStreamReceivesAndAReplacedOneEnds)
{
    auto manager = started();
    auto first = manager->transcriptionUpdates();
    auto second = manager->transcriptionUpdates();
    // A replaced stream left open would make this call wait, and the test would hang.
    EXPECT_FALSE(first.next()) << "the replaced stream ends instead of waiting forever";
    first.stop();
    push(*manager, 0, 208000);
    ASSERT_TRUE(manager->finish());
    EXPECT_EQ(drain(second).size(), 2u) << "ending the replaced stream leaves the newer one in place";
}

TEST_F(StreamingManagerTest, UpdatesWithoutAnOpenStreamAreLost)
{
    auto manager = started();
    auto stopped = manager->transcriptionUpdates();
    stopped.stop();
    push(*manager, 0, 208000);
    ASSERT_TRUE(manager->finish());
    auto later = manager->transcriptionUpdates();
    EXPECT_TRUE(drain(later).empty());
    // Decoding does not need a listener: both windows still went through the models.
    EXPECT_EQ(windows().size(), 2u);
}

TEST_F(StreamingManagerTest, CancelEndsTheUpdatesAndLaterAudioIsDropped)
{
    auto manager = started();
    auto updates = manager->transcriptionUpdates();
    manager->cancel();
    // These 13 s would fill a whole window if the cancelled manager still took audio.
    push(*manager, 0, 208000);
    while (updates.next()) {
    }
    ASSERT_TRUE(manager->finish());
    EXPECT_TRUE(windows().empty());
    EXPECT_TRUE(logged(logs, AppLogger::Level::info, "StreamingAsrManager cancelled"));
}

TEST_F(StreamingManagerTest, BuffersInOtherFormatsAreConvertedAndBrokenOnesSkipped)
{
    auto manager = started();
    auto updates = manager->transcriptionUpdates();
    // Empty buffers add nothing and raise nothing; one that claims more frames than it holds is reported.
    manager->streamAudio(AudioBuffer{{16000, 1, false}, 0, {}});
    manager->streamAudio(AudioBuffer{{44100, 2, false}, 4410, {}});
    // 4800 frames in two channels need 9600 samples, and only ten are there.
    manager->streamAudio(AudioBuffer{{48000, 2, false}, 4800, std::vector<float>(10, 0.5f)});
    // Each buffer is one second, 48000 frames times two channels. Fourteen of them become 224000
    // samples at 16 kHz, more than the 208000 of the first window.
    for (int second = 0; second < 14; ++second)
        manager->streamAudio(AudioBuffer{{48000, 2, false}, 48000, std::vector<float>(96000, 0.25f)});
    ASSERT_TRUE(manager->finish());
    const auto decoded = windows();
    ASSERT_FALSE(decoded.empty());
    // These constant samples do not give away a position, so only the window's length is compared,
    // where the start cancels out.
    EXPECT_EQ(decoded.front().second - decoded.front().first, 208000) << "14 s at 48 kHz fill a 13 s window at 16 kHz";
    EXPECT_EQ(logs.messages(AppLogger::Level::error),
              (std::vector<std::string>{"Audio buffer processing error: Audio buffer processing failed: "
                                        "Audio buffer holds fewer samples than its frames need"}));
    EXPECT_TRUE(logged(logs, AppLogger::Level::info, "Recovering from audio buffer error"));
}
