/*
 * Runs marlowave's voice activity detection against scripted probabilities, so the expected sample
 * positions can be worked out by hand. The offline tests turn a list of window probabilities into
 * audio, let a VadManager with a scripted model segment it, and compare the segments as sample
 * ranges at 16 kHz. The streaming tests feed chunks one at a time and hand the returned state to
 * the next call, since the stream's progress lives in that state and not in the manager. Others
 * check the derived thresholds, the accepted settings and the conversion from seconds to samples.
 */
#include "LogRecorder.h"
#include "ScriptedVadModel.h"

#include "marlowave/VadManager.h"
#include "marlowave/VadThresholds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace marlowave;

namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// Fixes the settings the cases do not vary: 0.3 as the split threshold, 0.15 as the offset between
// the speech and silence thresholds, and 0.098 s as the shortest silence that may split long
// speech. The times must be valid, because value() is taken without a check.
VadSegmentationConfig settings(double minSpeech, double minSilence, double maxSpeech, double padding, bool useMax = true,
                               std::optional<float> negative = std::nullopt)
{
    return VadSegmentationConfig::make(minSpeech, minSilence, maxSpeech, padding, 0.3f, negative, 0.15f, 0.098, useMax).value();
}

// Expands run lengths into one probability per window: {{0.9, 2}, {0.1, 5}} gives seven values.
// Counts must not be negative, as the cast to size_t would make them huge.
std::vector<float> repeated(std::initializer_list<std::pair<float, int>> runs)
{
    std::vector<float> probabilities;
    for (const auto& [value, count] : runs)
        probabilities.insert(probabilities.end(), static_cast<size_t>(count), value);
    return probabilities;
}

// Compares in whole samples, because segments hold their times as floating-point seconds.
Ranges sampleRanges(const std::vector<VadSegment>& segments)
{
    Ranges ranges;
    for (const VadSegment& segment : segments)
        ranges.emplace_back(segment.startSample(16000).value(), segment.endSample(16000).value());
    return ranges;
}

TEST(VadSegmentation, ScansScriptedProbabilitiesIntoPaddedRanges)
{
    const VadSegmentationConfig defaults = VadSegmentationConfig::defaultConfig();
    // No minimum silence and pads of 4800 samples. Speech in windows 0 and 2 leaves a gap of 4096
    // samples, less than two pads, so both ranges meet in its middle: 4096 + 2048 = 6144.
    const VadSegmentationConfig quickSilence = settings(0.15, 0.0, 14.0, 0.3);
    const int64_t w = 4096;
    struct Case {
        const char* name;
        std::vector<float> probabilities;
        // Zero keeps whole windows; 11000 leaves the third window with 2808 samples, and the last
        // range must stop there.
        size_t length;
        VadSegmentationConfig config;
        // Start and end samples after padding. With the defaults, two speech windows end at 8192,
        // and the pad of 1600 moves the end to 9792.
        Ranges expected;
    };
    // Uncut speech may run 216704 samples. Window 53 starts at 217088, past that limit, so the cut
    // falls there and speech resumes at window 54, with a pad of 1600 on both sides. Where there
    // are silences, the split prefers one below 0.3: the 0.1 window at 90112 beats the two 0.5
    // windows at 40960. Without a quiet one the longest wins, or the latest when useMax is false.
    // A negative threshold of 0.5 puts the speech threshold at 0.65, so 0.66 starts speech and
    // 0.55 does not end it.
    const Case cases[] = {
        {"one speech window, the pad held inside the audio", {0.9f}, 0, defaults, {{0, w}}},
        {"silence of 12288 samples ends speech at its start", repeated({{0.9f, 2}, {0.1f, 5}}), 0, defaults, {{0, 9792}}},
        {"between the thresholds: no start", {0.8f, 0.8f}, 0, defaults, {}},
        {"between the thresholds: no end", repeated({{0.9f, 1}, {0.8f, 6}}), 0, defaults, {{0, 7 * w}}},
        {"speech shorter than the minimum is dropped", {0.9f, 0.1f}, 0, settings(0.3, 0.0, 14.0, 0.1), {}},
        {"a gap under two pads is shared", {0.9f, 0.1f, 0.9f}, 0, quickSilence, {{0, 6144}, {6144, 3 * w}}},
        {"a short last chunk bounds the last range", {0.9f, 0.1f, 0.9f}, 11000, quickSilence, {{0, 6144}, {6144, 11000}}},
        {"long speech without silence is cut after the limit", repeated({{0.9f, 60}}), 0, defaults,
         {{0, 53 * w + 1600}, {54 * w - 1600, 60 * w}}},
        {"long speech splits at its silence", repeated({{0.9f, 20}, {0.1f, 1}, {0.9f, 40}}), 0, defaults,
         {{0, 83520}, {84416, 61 * w}}},
        {"a quiet silence wins over a longer loud one",
         repeated({{0.9f, 10}, {0.5f, 2}, {0.9f, 10}, {0.1f, 1}, {0.9f, 38}}), 0, defaults, {{0, 91712}, {92608, 61 * w}}},
        {"no quiet silence: the longest",
         repeated({{0.9f, 10}, {0.5f, 2}, {0.9f, 10}, {0.5f, 1}, {0.9f, 38}}), 0, defaults, {{0, 42560}, {47552, 61 * w}}},
        {"no quiet silence: the latest",
         repeated({{0.9f, 10}, {0.5f, 2}, {0.9f, 10}, {0.5f, 1}, {0.9f, 38}}), 0, settings(0.15, 0.75, 14.0, 0.1, false),
         {{0, 91712}, {92608, 61 * w}}},
        {"a negative threshold sets both thresholds", repeated({{0.66f, 1}, {0.55f, 1}, {0.4f, 4}}), 0,
         settings(0.15, 0.75, 14.0, 0.1, true, 0.5f), {{0, 9792}}},
        {"no limit on speech", repeated({{0.9f, 60}}), 0, settings(0.15, 0.75, std::numeric_limits<double>::infinity(), 0.1),
         {{0, 60 * w}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager and script for each case, so no model calls carry over from the case
        // before.
        VadManager manager(VadConfig{}, ScriptedVadModel{}.make());
        auto segments = manager.segmentSpeech(scriptedAudio(c.probabilities, c.length), c.config);
        ASSERT_TRUE(segments) << segments.error().message;
        EXPECT_EQ(sampleRanges(segments.value()), c.expected);
    }
}

TEST(VadSegmentation, PiecesFollowTheSegmentsAndEmptyAudioGivesNothing)
{
    ScriptedVadModel script;
    VadManager manager(VadConfig{}, script.make());
    const std::vector<float> audio = scriptedAudio(repeated({{0.9f, 2}, {0.1f, 5}}));
    auto pieces = manager.segmentSpeechAudio(audio, VadSegmentationConfig::defaultConfig());
    ASSERT_TRUE(pieces) << pieces.error().message;
    ASSERT_EQ(pieces->size(), 1u);
    // The piece is cut with its padding: 8192 samples of speech plus 1600 of the silence after it.
    EXPECT_EQ(pieces->front(), std::vector<float>(audio.begin(), audio.begin() + 9792));

    auto none = manager.segmentSpeechAudio({}, VadSegmentationConfig::defaultConfig());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto segments = manager.segmentSpeech({}, VadSegmentationConfig::defaultConfig());
    ASSERT_TRUE(segments);
    EXPECT_TRUE(segments->empty());
    // Seven windows made seven model calls; the two calls with empty audio added none.
    EXPECT_EQ(script.calls().size(), 7u);
}

TEST(VadSegmentation, DefaultThresholdsAndSampleLengths)
{
    const VadThresholds t = VadThresholds::make(VadSegmentationConfig::defaultConfig(), 0.85f);
    EXPECT_FLOAT_EQ(t.speech, 0.85f);
    EXPECT_FLOAT_EQ(t.silence, 0.7f);
    EXPECT_EQ(t.minSpeechSamples, 2400);
    EXPECT_EQ(t.padSamples, 1600);
    EXPECT_EQ(t.minSilenceSamples, 12000);
    EXPECT_EQ(t.candidateSamples, 1568);
    // The limit leaves room for one window and both pads: 224000 - 4096 - 3200 = 216704.
    EXPECT_EQ(t.maxSpeechSamples, 14 * 16000 - 4096 - 2 * 1600);
    // 0.2 s is 3200 samples, which the same subtraction would take to -4096; the limit stops at
    // zero.
    EXPECT_EQ(VadThresholds::make(settings(0.15, 0.75, 0.2, 0.1), 0.85f).maxSpeechSamples, 0);
    // 0.95 plus the offset of 0.15 would be 1.1, beyond any probability, so it is held at 1.
    EXPECT_FLOAT_EQ(VadThresholds::make(settings(0.15, 0.75, 14.0, 0.1, true, 0.95f), 0.85f).speech, 1.0f);
    // 0.1 - 0.15 is negative; the floor of 0.01 keeps the silence threshold above zero.
    EXPECT_FLOAT_EQ(VadSegmentationConfig::defaultConfig().effectiveNegativeThreshold(0.1f), 0.01f);
}

TEST(VadSegmentation, SettingsOutsideTheirRangesAreRefused)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double minSpeech, minSilence, maxSpeech, padding;
        float split;
        std::optional<float> negative;
        float offset;
        double minSilenceAtMax;
        bool valid;
    };
    // The first two rows hold the accepted edges: times of zero, thresholds of 0 and 1, and
    // unlimited speech. The other rows each spoil one value of an otherwise valid set. Infinity is
    // fine for the longest speech but not for the padding, and a longest speech of zero is
    // refused.
    const Case cases[] = {
        {0, 0, inf, 0, 0, 0.0f, 0, 0, true},
        {0.15, 0.75, 14, 0.1, 1, 1.0f, 0.15f, 0.098, true},
        {-0.01, 0.75, 14, 0.1, 0.3f, {}, 0.15f, 0.098, false},
        {nan, 0.75, 14, 0.1, 0.3f, {}, 0.15f, 0.098, false},
        {0.15, 0.75, 0, 0.1, 0.3f, {}, 0.15f, 0.098, false},
        {0.15, 0.75, nan, 0.1, 0.3f, {}, 0.15f, 0.098, false},
        {0.15, 0.75, 14, inf, 0.3f, {}, 0.15f, 0.098, false},
        {0.15, 0.75, 14, 0.1, 1.1f, {}, 0.15f, 0.098, false},
        {0.15, 0.75, 14, 0.1, 0.3f, -0.1f, 0.15f, 0.098, false},
        {0.15, 0.75, 14, 0.1, 0.3f, {}, -0.15f, 0.098, false},
        {0.15, 0.75, 14, 0.1, 0.3f, {}, 0.15f, -1, false},
    };
    for (const Case& c : cases) {
        auto made = VadSegmentationConfig::make(c.minSpeech, c.minSilence, c.maxSpeech, c.padding, c.split, c.negative, c.offset,
                                                c.minSilenceAtMax, true);
        EXPECT_EQ(bool(made), c.valid) << c.minSpeech << " " << c.maxSpeech << " " << c.padding << " " << c.split;
        if (!made) {
            EXPECT_EQ(made.error().kind, Error::Kind::invalidInput);
        }
    }
}

TEST(VadSegmentation, SegmentSamplePositionsTruncateAndRefuseOverflow)
{
    const VadSegment segment{0.25, 1.0000999};
    EXPECT_EQ(segment.startSample(16000).value(), 4000);
    // 1.0000999 s is 16001.5984 samples; the fraction is dropped, not rounded up.
    EXPECT_EQ(segment.endSample(16000).value(), 16001);
    EXPECT_EQ(segment.sampleCount(16000).value(), 12001);
    EXPECT_DOUBLE_EQ(segment.duration(), 1.0000999 - 0.25);
    // Truncation goes towards zero, so -0.16 becomes 0 and not -1.
    EXPECT_EQ(VadSegment({-0.00001, 0}).startSample(16000).value(), 0);
    EXPECT_FALSE(VadSegment({1e300, 1e300}).startSample(16000));
    EXPECT_FALSE(VadSegment({0, std::nan("")}).endSample(16000));
    // Both ends fit in 64 bits, at 8e18 either side of zero, but their difference of 1.6e19 does
    // not.
    EXPECT_FALSE(VadSegment({-5e14, 5e14}).sampleCount(16000));
}

// One chunk of constant probability and the event it must raise; an empty event means the chunk
// must raise none.
struct StreamStep {
    float probability;
    size_t samples;
    std::optional<VadStreamEvent> event;
};

TEST(VadStreaming, EventsAcrossStartsSilencesAndPartialChunks)
{
    using Kind = VadStreamEvent::Kind;
    struct Case {
        const char* name;
        std::vector<StreamStep> steps;
        // When false, events carry a sample position and no time; places then has no visible
        // effect.
        bool seconds;
        int places;
    };
    // Silence is timed from the end of the first quiet chunk, so the defaults need three more
    // chunks: 12288 samples against 12000. The end is then reported at 8192 + 1600 = 9792. In the
    // second case 0.9 restarts the silence, while 0.8 lies between the thresholds and leaves it
    // running, giving 16384 + 1600 = 17984. A start is moved back by the pad: 13945 - 1600 =
    // 12345, or 0.77 s.
    const Case cases[] = {
        {"speech, then four silent chunks end it",
         {{0.9f, 4096, VadStreamEvent{Kind::speechStart, 0, std::nullopt}}, {0.9f, 4096, {}}, {0.1f, 4096, {}}, {0.1f, 4096, {}},
          {0.1f, 4096, {}}, {0.1f, 4096, VadStreamEvent{Kind::speechEnd, 9792, std::nullopt}}},
         false, 2},
        {"a speech chunk inside the silence starts it over",
         {{0.9f, 4096, VadStreamEvent{Kind::speechStart, 0, std::nullopt}}, {0.1f, 4096, {}}, {0.1f, 4096, {}}, {0.9f, 4096, {}},
          {0.1f, 4096, {}}, {0.8f, 4096, {}}, {0.1f, 4096, {}}, {0.1f, 4096, VadStreamEvent{Kind::speechEnd, 17984, std::nullopt}}},
         false, 2},
        {"times rounded to two places", {{0.1f, 13945, {}}, {0.9f, 4096, VadStreamEvent{Kind::speechStart, 12345, 0.77}}}, true, 2},
        {"a half rounds away from zero", {{0.1f, 9600, {}}, {0.9f, 4096, VadStreamEvent{Kind::speechStart, 8000, 1.0}}}, true, 0},
        {"short chunks count their own samples",
         {{0.9f, 1000, VadStreamEvent{Kind::speechStart, 0, 0.0}}, {0.9f, 9000, {}}, {0.1f, 1000, {}},
          {0.1f, 12000, VadStreamEvent{Kind::speechEnd, 600, 0.04}}},
         true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VadManager manager(VadConfig{}, ScriptedVadModel{}.make());
        VadStreamState state = VadManager::makeStreamState();
        int64_t processed = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const StreamStep& step = c.steps[i];
            auto result = manager.processStreamingChunk(std::vector<float>(step.samples, step.probability), state,
                                                        VadSegmentationConfig::defaultConfig(), c.seconds, c.places);
            ASSERT_TRUE(result) << result.error().message;
            processed += static_cast<int64_t>(step.samples);
            EXPECT_EQ(result->event, step.event);
            EXPECT_FLOAT_EQ(result->probability, step.probability);
            EXPECT_EQ(result->state.processedSamples, processed);
            // The scripted model fills the hidden state with the number of steps taken, so a lost
            // or reset state shows up here at the next chunk.
            EXPECT_EQ(result->state.modelState.hiddenState, std::vector<float>(128, float(i + 1)));
            // Without this the next chunk would start again from the old state.
            state = result->state;
        }
    }
}

TEST(VadStreaming, StreamsSharingOneDetectorKeepTheirOwnState)
{
    VadManager manager(VadConfig{}, ScriptedVadModel{}.make());
    std::vector<VadStreamState> finals(4);
    std::vector<std::thread> streams;
    for (size_t s = 0; s < finals.size(); ++s) {
        // The index is captured by value because the loop changes it while threads run. Each
        // thread writes its own element of finals, which is already at full size, so no lock is
        // needed.
        streams.emplace_back([&, s] {
            VadStreamState state = VadManager::makeStreamState();
            for (size_t i = 0; i <= s; ++i)
                state = manager.processStreamingChunk(std::vector<float>(4096, 0.9f), state, VadSegmentationConfig::defaultConfig(),
                                                      false, 2).value().state;
            finals[s] = state;
        });
    }
    // Joining comes before any read of finals and before the manager goes out of scope.
    for (std::thread& stream : streams)
        stream.join();
    for (size_t s = 0; s < finals.size(); ++s) {
        EXPECT_EQ(finals[s].processedSamples, int64_t(s + 1) * 4096);
        // Stream s runs s + 1 chunks, so the streams end with different counts; state shared
        // through the detector would mix them.
        EXPECT_EQ(finals[s].modelState.hiddenState, std::vector<float>(128, float(s + 1)));
        EXPECT_TRUE(finals[s].triggered);
    }
}

}
