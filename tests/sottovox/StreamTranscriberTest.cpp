/*
 * Drives the live transcription loop without a microphone or a model. The fixture pushes samples
 * through a fake backend into a real AudioProcessor, and a scripted subclass answers each
 * transcription from a queue. Most tests call processNextBuffer by hand to run one poll at a time,
 * and then read the state; one runs the whole loop on a thread. The polling and start calls return
 * an optional error, so a false result means success.
 */
#include "FakeCaptureBackend.h"

#include "sottovox/AudioProcessor.h"
#include "sottovox/AudioStreamTranscriber.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

using namespace sottovox;

namespace {

// The text is derived from the start time, so segments made from the same times compare equal,
// which the confirmation test relies on.
TranscriptionSegment segment(float start, float end)
{
    TranscriptionSegment s;
    s.start = start;
    s.end = end;
    s.text = " " + std::to_string(int(start));
    return s;
}

// Transcribes by script, recording the clip time each call starts at.
class ScriptedTranscriber : public AudioStreamTranscriber {
public:
    // The 2 is how many trailing segments stay unconfirmed: of five, the first three are
    // confirmed.
    ScriptedTranscriber(std::shared_ptr<AudioProcessing> processor, bool useVAD, StateChangeCallback callback = {})
        : AudioStreamTranscriber({}, std::move(processor), DecodingOptions{}, 2, 0.3f, 60, useVAD, std::move(callback))
    {
        // Replaces the pause between polls with a counter, so tests neither sleep nor depend on
        // time. The lambda holds this, so the object must stay where it was built.
        wait = [this](std::chrono::milliseconds) { ++waits; };
    }

    Result<std::shared_ptr<TranscriptionResult>, WhisperError> transcribeCapturedSamples(const std::vector<float>& samples) override
    {
        // Recorded before the answer is given, so it shows the confirmed end as it stood when the
        // call began, not after its segments were processed.
        clipStarts.push_back(lastConfirmedSegmentEndSeconds());
        sampleCounts.push_back(std::int64_t(samples.size()));
        // An empty queue is an error on purpose: a test that polls once too often fails instead of
        // seeing silence, and one test uses it to check that errors reach the caller.
        if (script.empty())
            return WhisperError(WhisperError::Kind::transcriptionFailed, "no more script");
        auto segments = script.front();
        script.pop_front();
        return std::make_shared<TranscriptionResult>("", segments, "en", TranscriptionTimings{});
    }

    std::deque<std::vector<TranscriptionSegment>> script;
    std::vector<float> clipStarts;
    std::vector<std::int64_t> sampleCounts;
    int waits = 0;
};

class StreamTranscriberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be set before capture starts. With one channel at 16000 Hz, the number of samples
        // pushed is the number the transcriber sees.
        backend->format = CaptureFormat{16000, 1};
        ASSERT_FALSE(processor->startLiveCapture(std::nullopt, [](const std::vector<float>&) {}));
    }
    // Captures `count` samples at the given loudness through the fake device.
    void capture(std::int64_t count, float level)
    {
        // Sends blocks of 0.1 s as a device would, with a shorter last one: 20000 samples become
        // twelve blocks of 1600 and one of 800.
        for (std::int64_t done = 0; done < count; done += 1600)
            ASSERT_TRUE(backend->push(std::vector<float>(std::size_t(std::min<std::int64_t>(1600, count - done)), level)));
    }

    // Declared before the processor, whose initializer uses it; members are initialized in this
    // order.
    std::shared_ptr<FakeCaptureBackend> backend = std::make_shared<FakeCaptureBackend>();
    std::shared_ptr<AudioProcessor> processor = std::make_shared<AudioProcessor>(backend);
};

} // namespace

TEST_F(StreamTranscriberTest, OnlyMoreThanOneSecondOfNewAudioIsTranscribed)
{
    ScriptedTranscriber transcriber(processor, false);
    transcriber.script = {{segment(0, 1)}};
    // Exactly one second is not enough, so the poll waits. One more sample crosses the limit, and
    // the transcriber then receives the whole buffer of 16001 samples.
    capture(16000, 0.5f);
    EXPECT_FALSE(transcriber.processNextBuffer());
    EXPECT_TRUE(transcriber.sampleCounts.empty());
    EXPECT_EQ(transcriber.waits, 1);
    EXPECT_EQ(transcriber.state().currentText, "Waiting for speech...");
    capture(1, 0.5f);
    EXPECT_FALSE(transcriber.processNextBuffer());
    EXPECT_EQ(transcriber.sampleCounts, std::vector<std::int64_t>{16001});
    EXPECT_EQ(transcriber.state().lastBufferSize, 16001);
}

TEST_F(StreamTranscriberTest, TheEnergyGateSkipsSilence)
{
    ScriptedTranscriber transcriber(processor, true);
    transcriber.script = {{segment(0, 1)}};
    // Two seconds pass the length check, so only the energy gate can hold this audio back. The
    // louder audio that follows opens it.
    capture(32000, 0.0f);
    EXPECT_FALSE(transcriber.processNextBuffer());
    EXPECT_TRUE(transcriber.sampleCounts.empty());
    capture(32000, 0.8f);
    EXPECT_FALSE(transcriber.processNextBuffer());
    EXPECT_EQ(transcriber.sampleCounts.size(), 1u);
}

TEST_F(StreamTranscriberTest, AllButTheLastSegmentsAreConfirmedOnce)
{
    std::vector<std::string> changes;
    AudioStreamTranscriber::State previous;
    // Notes which fields differ in each notification. In the expected list unconfirmedSegments
    // comes before lastConfirmed, against the order of these checks, which shows that one poll
    // sends several notifications.
    ScriptedTranscriber transcriber(processor, false, [&](const auto& before, const auto& after) {
        if (before.lastBufferSize != after.lastBufferSize) changes.push_back("lastBufferSize");
        if (before.currentText != after.currentText) changes.push_back("currentText");
        if (before.unconfirmedText != after.unconfirmedText) changes.push_back("unconfirmedText");
        if (before.lastConfirmedSegmentEndSeconds != after.lastConfirmedSegmentEndSeconds) changes.push_back("lastConfirmed");
        if (before.confirmedSegments != after.confirmedSegments) changes.push_back("confirmedSegments");
        if (before.unconfirmedSegments != after.unconfirmedSegments) changes.push_back("unconfirmedSegments");
    });
    const std::vector<TranscriptionSegment> five{segment(0, 1), segment(1, 2), segment(2, 3), segment(3, 4), segment(4, 5)};
    // One answer per poll: too few to confirm, then three confirmed up to 3 s, then the same five
    // again, then a run whose confirmable part is just the segment from 2 to 3.
    transcriber.script = {{segment(0, 1), segment(1, 2)}, five, five, {segment(2, 3), segment(3, 4), segment(5, 6)}};

    // These 1.25 s exceed the one-second minimum, so each capture is enough for one transcription.
    capture(20000, 0.5f);
    ASSERT_FALSE(transcriber.processNextBuffer());
    EXPECT_TRUE(transcriber.state().confirmedSegments.empty());
    EXPECT_EQ(transcriber.state().unconfirmedSegments.size(), 2u);

    capture(20000, 0.5f);
    // Drops the changes of the first poll, leaving those of the poll that confirms.
    changes.clear();
    ASSERT_FALSE(transcriber.processNextBuffer());
    EXPECT_EQ(changes, (std::vector<std::string>{"lastBufferSize", "unconfirmedSegments", "lastConfirmed",
                                                 "confirmedSegments", "unconfirmedSegments"}));
    EXPECT_EQ(transcriber.state().confirmedSegments, (std::vector{five[0], five[1], five[2]}));
    EXPECT_EQ(transcriber.state().lastConfirmedSegmentEndSeconds, 3.0f);

    // The same confirmed run is not appended again; the next run starts after the confirmed end.
    capture(20000, 0.5f);
    ASSERT_FALSE(transcriber.processNextBuffer());
    EXPECT_EQ(transcriber.state().confirmedSegments.size(), 3u);
    // A confirmed run ending before the last confirmed end is not taken, but the rest still replaces the unconfirmed.
    capture(20000, 0.5f);
    ASSERT_FALSE(transcriber.processNextBuffer());
    EXPECT_EQ(transcriber.state().confirmedSegments.size(), 3u);
    EXPECT_EQ(transcriber.state().unconfirmedSegments, (std::vector{segment(3, 4), segment(5, 6)}));
    // The second call still starts at 0 because its own result is what confirms the first 3 s;
    // later calls start from there.
    EXPECT_EQ(transcriber.clipStarts, (std::vector<float>{0, 0, 3, 3}));

    capture(20000, 0.5f);
    ASSERT_TRUE(transcriber.processNextBuffer()); // the script is spent: the poll fails
}

TEST_F(StreamTranscriberTest, ShorterProgressTextKeepsTheEarlierTextUnlessAFallbackHappened)
{
    ScriptedTranscriber transcriber(processor, false);
    const auto progress = [](const char* text, double fallbacks) {
        TranscriptionProgress p;
        p.text = text;
        p.timings.totalDecodingFallbacks = fallbacks;
        return p;
    };
    // Text that shrinks within one attempt would lose words already shown, so the longer text is
    // kept. When the fallback count rises, decoding has started over and the short text is simply
    // the new attempt.
    transcriber.handleDecodingProgress(progress("hello there", 0));
    transcriber.handleDecodingProgress(progress("hel", 0));
    EXPECT_EQ(transcriber.state().unconfirmedText, std::vector<std::string>{"hello there"});
    transcriber.handleDecodingProgress(progress("h", 1));
    EXPECT_EQ(transcriber.state().unconfirmedText.size(), 1u);
    EXPECT_EQ(transcriber.state().currentText, "h");
    EXPECT_EQ(transcriber.state().currentFallbacks, 1);
    // Converting NaN to an integer is undefined in C++, so a count that is not a number must be
    // caught and read as 0.
    transcriber.handleDecodingProgress(progress("", std::nan("")));
    EXPECT_EQ(transcriber.state().currentFallbacks, 0);
}

TEST(StreamTranscriberEarlyStop, RecentTokensAndLogProbability)
{
    const auto progress = [](std::size_t tokens, std::optional<float> avgLogprob) {
        TranscriptionProgress p;
        p.tokens.assign(tokens, 7); // one token repeated compresses very well
        p.avgLogprob = avgLogprob;
        return p;
    };
    DecodingOptions noThreshold;
    noThreshold.compressionRatioThreshold.reset();
    // An empty answer means decoding goes on undecided, and false asks it to stop. With 3 tokens
    // the repetition test cannot apply, so those rows depend on the average log probability, with
    // the default threshold between -1.5 and -0.5.
    struct Case {
        std::size_t tokens;
        std::optional<float> avgLogprob;
        DecodingOptions options;
        std::optional<bool> answer;
    } cases[] = {
        {60, std::nullopt, DecodingOptions{}, std::nullopt},  // not more than the window: no test
        {61, std::nullopt, DecodingOptions{}, false},         // the last 60 repeat
        {61, std::nullopt, noThreshold, false},               // any ratio above 0
        {3, -1.5f, DecodingOptions{}, false},
        {3, -0.5f, DecodingOptions{}, std::nullopt},
        {3, std::nullopt, DecodingOptions{}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioStreamTranscriber::checkEarlyStop(progress(c.tokens, c.avgLogprob), c.options, 60), c.answer) << c.tokens;
}

TEST_F(StreamTranscriberTest, StartRunsUntilStoppedAndASecondStartReturnsAtOnce)
{
    ScriptedTranscriber transcriber(processor, false);
    std::atomic_bool started = false;
    // Replaced before the thread starts, because the loop reads it from there. The first call
    // signals that the start has gone through and the loop is polling.
    transcriber.wait = [&](std::chrono::milliseconds) {
        started = true;
        std::this_thread::yield();
    };
    std::thread loop([&] { EXPECT_FALSE(transcriber.startLiveTranscription()); });
    while (!started)
        std::this_thread::yield();
    EXPECT_TRUE(transcriber.state().isRecording);
    // An unchanged stream count proves that the second start did not open the device again.
    const std::size_t streams = backend->streams.size();
    EXPECT_FALSE(transcriber.startLiveTranscription()); // already recording
    EXPECT_EQ(backend->streams.size(), streams);
    transcriber.stopLiveTranscription();
    // The loop uses the transcriber and the flag by reference, so it must end before either goes
    // out of scope.
    loop.join();
    EXPECT_FALSE(transcriber.state().isRecording);
}

TEST_F(StreamTranscriberTest, ACaptureThatCannotStartIsTheStartsError)
{
    backend->failStart = true;
    // The fixture's processor is already capturing since SetUp, so a new one on the same backend
    // is needed to meet the failing start.
    auto other = std::make_shared<AudioProcessor>(backend);
    ScriptedTranscriber transcriber(other, false);
    const auto failed = transcriber.startLiveTranscription();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message(), "Device busy");
}
