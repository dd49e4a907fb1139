/*
 * Runs the transcription task over whole sample arrays with a fake front end and a scripted
 * decoder, to check how it steps from window to window. For each window the task calls
 * computeLogMel, which counts it, then encodeMelInput, which may ask for a stop; the script then
 * chooses tokens from the one before. The closing timestamp decides where the next window starts.
 * Tests read the outcome from the returned segments and timings and from the front end's counters.
 */
#include "DecoderTestSupport.h"

#include "sottovox/TranscribeTask.h"

#include <stop_token>

using namespace sottovox;

namespace {

// Features and embeddings that only carry the window's first sample, so the decoder's script can tell windows apart.
class FakeFrontEnd : public FeatureExtracting, public AudioEncoding {
public:
    std::optional<int64_t> melBinCount() const override { return 80; }
    // A window is 480000 samples, which is 30 s at 16000 samples a second.
    std::optional<int64_t> inputSampleCount() const override { return 480000; }
    Result<mlrt::MultiArray, WhisperError> computeLogMel(const mlrt::MultiArray& audio, std::stop_token) override
    {
        ++windows;
        windowLengths.push_back(audio.count());
        return audio;
    }
    std::optional<int64_t> embeddingWidth() const override { return 8; }
    Result<mlrt::MultiArray, WhisperError> encodeMelInput(const mlrt::MultiArray&, std::stop_token stop) override
    {
        // The count already includes the current window, since its features come first. With
        // stopAfter at 2 the stop is requested while the second window is encoded, and this call
        // still succeeds, so the task itself has to notice the stop.
        if (stopAfter && windows >= *stopAfter)
            source.request_stop();
        (void)stop;
        return encoderOutput();
    }
    int windows = 0;
    std::vector<int64_t> windowLengths;
    std::optional<int> stopAfter;
    std::stop_source source;
};

// Each window says text 7 from 0 s to 10 s and closes with a pair of timestamps.
std::vector<float> tenSeconds(int64_t token, int64_t)
{
    // The chain from the opening timestamp is 0 s, text 7, 10 s, 10 s, end. Only the last token is
    // looked at, so both 10 s timestamps get the same row: it favours another one and keeps the
    // end at 9 or higher.
    if (token == ids::time0)
        return favour(7);
    if (token == 7)
        return favour(ids::time(10.0));
    std::vector<float> row = favour(token == ids::time(10.0) ? ids::time(10.0) : ids::end);
    row[size_t(ids::end)] = std::max(row[size_t(ids::end)], 9.0f); // the end, once the closing pair stands
    return row;
}

// One front end serves as both feature extractor and encoder, and stays shared so that tests can
// read its counters after a run. It and the scripted decoder must be declared before task, because
// members are initialised in that order and task is built from them.
struct Loop {
    std::shared_ptr<FakeFrontEnd> frontEnd = std::make_shared<FakeFrontEnd>();
    ScriptedDecoder scripted;
    TranscribeTask task;

    explicit Loop(ScriptedDecoderFamily::Script script)
        : scripted(std::move(script), true),
          task(TranscriptionTimings{}, {frontEnd, frontEnd, scripted.decoder, std::make_shared<SegmentSeeker>(), scripted.decoder->tokenizer})
    {
    }
};

} // namespace

TEST(WindowLoopTest, ClipsOfALongArrayAreDecodedWindowByWindow)
{
    Loop loop(tenSeconds);
    std::vector<std::vector<TranscriptionSegment>> discovered;
    loop.task.segmentDiscoveryCallback = [&](const std::vector<TranscriptionSegment>& s) { discovered.push_back(s); };
    const std::vector<float> audio(16000 * 70, 0.01f);
    // The clip runs from 5 s to 65 s. Each window yields 10 s, so windows start at 5, 15 and so on
    // up to 55 s, six in all.
    auto result = loop.task.transcribeSamples(audio, DecodingOptions{.language = "en", .clipTimestamps = {5.0f, 65.0f}});
    ASSERT_TRUE(result) << result.error().message();
    const auto segments = result.value()->segments();
    ASSERT_EQ(segments.size(), 6u);
    for (size_t i = 0; i < segments.size(); ++i) {
        EXPECT_FLOAT_EQ(segments[i].start, 5.0f + 10.0f * float(i)) << i;
        EXPECT_FLOAT_EQ(segments[i].end, 15.0f + 10.0f * float(i)) << i;
        EXPECT_EQ(segments[i].id, int64_t(i));
    }
    EXPECT_EQ(discovered.size(), 6u);
    // Even the window at 55 s, with 15 s of audio left, reaches the front end at full length.
    EXPECT_EQ(loop.frontEnd->windowLengths, std::vector<int64_t>(6, 480000));
    // Progress counts the clip's 60 s, not the array's 70 s.
    EXPECT_EQ(loop.task.completedUnitCount, 16000 * 60);
    // Token 7 decodes to the byte 0x07, and the timestamps add nothing to the text.
    EXPECT_EQ(result.value()->text(), "\x07\x07\x07\x07\x07\x07");
    EXPECT_EQ(result.value()->language(), "en");
    EXPECT_DOUBLE_EQ(result.value()->timings().inputAudioSeconds, 65.0);
    EXPECT_EQ(result.value()->timings().totalDecodingWindows, 6);
}

TEST(WindowLoopTest, ASeekThatDoesNotMoveAdvancesByTheWindow)
{
    Loop loop(tenSeconds);
    const std::vector<float> audio(16000 * 70, 0.01f);
    // A maximum seek of 0 keeps the closing timestamp from moving the position. Without the step
    // by a whole window the loop would decode 0 s for ever.
    auto result = loop.task.transcribeSamples(audio, DecodingOptions{.language = "en", .maxWindowSeek = 0});
    ASSERT_TRUE(result);
    EXPECT_EQ(loop.frontEnd->windows, 3); // 0 s, 30 s, 60 s
    EXPECT_EQ(loop.frontEnd->windowLengths.back(), 480000);
}

TEST(WindowLoopTest, ShortAudioDecodesNothingAndFallbacksRetryUntilAResultPasses)
{
    Loop quiet(tenSeconds);
    // Half a second is too little for a window, so the front end is never called, yet the run
    // succeeds and still reports a language.
    auto empty = quiet.task.transcribeSamples(std::vector<float>(8000, 0.0f), DecodingOptions{});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty.value()->segments().empty());
    EXPECT_EQ(empty.value()->language(), "en");
    EXPECT_EQ(quiet.frontEnd->windows, 0);

    // Greedy decoding repeats itself until the compression test fails it; sampling at 0.2 draws token 9.
    Loop repetitive([](int64_t token, int64_t p) {
        // Token 9 is the runner-up, which greedy choice passes over every time.
        if (token == ids::time0 || token == 7) {
            std::vector<float> row = favour(7);
            row[9] = 9.0f;
            return row;
        }
        return token == 9 ? favour(ids::time(10.0)) : tenSeconds(token, p);
    });
    // A draw of 0.999 lies at the far end of the range, so it falls on the second of the two topK
    // candidates.
    repetitive.task.randomSource = std::make_shared<ScriptedRandom>(std::deque<float>(300, 0.999f));
    // 168000 samples are 10.5 s: after the 10 s segment just half a second is left, too little for
    // a second window. The other thresholds are off, so that compression alone rejects the greedy
    // attempt.
    auto retried = repetitive.task.transcribeSamples(std::vector<float>(16000 * 21 / 2, 0.0f),
                                                     DecodingOptions{.language = "en", .topK = 2, .logProbThreshold = std::nullopt,
                                                                     .firstTokenLogProbThreshold = std::nullopt,
                                                                     .noSpeechThreshold = std::nullopt});
    ASSERT_TRUE(retried);
    ASSERT_EQ(retried.value()->segments().size(), 1u);
    EXPECT_FLOAT_EQ(retried.value()->segments()[0].temperature, 0.2f);
    EXPECT_EQ(retried.value()->timings().totalDecodingFallbacks, 0);
}

TEST(WindowLoopTest, AStoppedRunEndsWithACancellation)
{
    Loop loop(tenSeconds);
    loop.frontEnd->stopAfter = 2;
    // The token must come from the front end's own source, or its stop request would never reach
    // the run.
    auto result = loop.task.transcribeSamples(std::vector<float>(16000 * 70, 0.01f), DecodingOptions{.language = "en"}, {},
                                              loop.frontEnd->source.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Transcription cancelled");
    // The 70 s array would need more windows, so a count of 2 shows that none was started after
    // the stop.
    EXPECT_EQ(loop.frontEnd->windows, 2);
}
