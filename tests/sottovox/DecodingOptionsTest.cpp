/*
 * Pins down the decoding options as a value type: the defaults, their JSON form, and the sample
 * ranges made from clip times. Encoding and decoding are tested against each other and also on
 * their own, since a key wrongly named on both sides would still survive a round trip. The seek
 * ranges come in two kinds, one that follows the clip times as given and one that is held within
 * the samples.
 */
#include "JsonKeys.h"
#include "sottovox/DecodingOptions.h"

#include <gtest/gtest.h>

using namespace sottovox;

TEST(DecodingOptions, DefaultsFollowThePrefillPrompt)
{
    DecodingOptions defaults;
    EXPECT_FALSE(defaults.detectLanguage);
    EXPECT_TRUE(defaults.supressTokens.empty());
    EXPECT_EQ(defaults.concurrentWorkerCount, 16);
    EXPECT_FALSE(defaults.chunkingStrategy);
    EXPECT_EQ(defaults.compressionRatioThreshold, 2.4f);
    EXPECT_EQ(defaults.logProbThreshold, -1.0f);
    EXPECT_EQ(defaults.firstTokenLogProbThreshold, -1.5f);
    EXPECT_EQ(defaults.noSpeechThreshold, 0.6f);

    // Left unset, detectLanguage takes the opposite of usePrefillPrompt; a value given outright
    // wins. That default reads another member, so usePrefillPrompt has to stay declared before it.
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_TRUE((DecodingOptions{.usePrefillPrompt = false}.detectLanguage));
    EXPECT_FALSE((DecodingOptions{.usePrefillPrompt = false, .detectLanguage = false}.detectLanguage));
    EXPECT_TRUE((DecodingOptions{.usePrefillPrompt = true, .detectLanguage = true}.detectLanguage));
    // Zero is kept as given and isn't replaced by the default of 16.
    EXPECT_EQ((DecodingOptions{.concurrentWorkerCount = 0}.concurrentWorkerCount), 0);
}

TEST(DecodingOptions, DefaultEncodingWritesTheNonOptionalKeysAndTheThresholdsInOrder)
{
    Json encoded = DecodingOptions{}.encode();
    // These 22 keys are the whole default document. Optional fields without a value are left out,
    // not written as null, while the four thresholds appear because they have defaults.
    std::vector<std::string> expected{
        "verbose", "task", "temperature", "temperatureIncrementOnFallback", "temperatureFallbackCount",
        "sampleLength", "topK", "usePrefillPrompt", "usePrefillCache", "detectLanguage", "skipSpecialTokens",
        "withoutTimestamps", "wordTimestamps", "clipTimestamps", "windowClipTime", "suppressBlank", "supressTokens",
        "compressionRatioThreshold", "logProbThreshold", "firstTokenLogProbThreshold", "noSpeechThreshold",
        "concurrentWorkerCount"};
    EXPECT_EQ(keysOf(encoded), expected);
    // The task is an object whose single key names the case, not a plain string.
    EXPECT_EQ(encoded["task"].dump(), R"({"transcribe":{}})");
    // Floats are written from the float: 0.2f is "0.2", not 0.20000000298023224.
    EXPECT_EQ(encoded["temperatureIncrementOnFallback"].dump(), "0.2");
    // Widened to a double, 2.4f would be written as 2.4000000953674316.
    EXPECT_EQ(encoded["compressionRatioThreshold"].dump(), "2.4");
}

TEST(DecodingOptions, EveryFieldSurvivesARoundTrip)
{
    // Every optional that is empty by default gets a value here, and the one threshold changed is
    // cleared, so both directions are covered. The empty prefixTokens list must come back as an
    // empty list, not as an absent one.
    DecodingOptions options{.verbose = true,
                            .task = DecodingTask::translate,
                            .language = "de",
                            .temperature = 0.3f,
                            .maxInitialTimestamp = 1.5f,
                            .maxWindowSeek = 320000,
                            .clipTimestamps = {1.25f, 7.5f},
                            .promptTokens = std::vector<std::int64_t>{1, 2},
                            .prefixTokens = std::vector<std::int64_t>{},
                            .supressTokens = {50, 60},
                            .noSpeechThreshold = std::nullopt,
                            .chunkingStrategy = ChunkingStrategy::vad};
    Json encoded = options.encode();
    // The 22 default keys plus six optional ones, less the cleared noSpeechThreshold.
    EXPECT_EQ(encoded.size(), 27u);
    EXPECT_EQ(encoded["chunkingStrategy"], "vad");
    // Going through text makes the floats survive being written and parsed, not just copied.
    auto decoded = DecodingOptions::fromJson(Json::parse(encoded.dump()));
    ASSERT_TRUE(decoded.ok()) << decoded.error().description();
    EXPECT_EQ(decoded.value(), options);
    EXPECT_EQ(DecodingOptions::fromJson(DecodingOptions{}.encode()).value(), DecodingOptions{});
}

TEST(DecodingOptions, DecodingFailsOnMissingRequiredKeysAndWrongTypes)
{
    struct Case {
        const char* name;
        const char* key;
        Json replacement; // null: remove the key
        JsonError::Kind kind;
    };
    // A missing key, a wrong type and an unknown value are three separate kinds of error. \"VAD\"
    // is a string as it should be, but the names are case-sensitive, so it counts as corrupted
    // data. A fraction isn't rounded to an integer, and a task needs exactly one case.
    const Case cases[] = {
        {"detectLanguage missing", "detectLanguage", nullptr, JsonError::Kind::keyNotFound},
        {"supressTokens missing", "supressTokens", nullptr, JsonError::Kind::keyNotFound},
        {"concurrentWorkerCount missing", "concurrentWorkerCount", nullptr, JsonError::Kind::keyNotFound},
        {"verbose a number", "verbose", 1, JsonError::Kind::typeMismatch},
        {"sampleLength a fraction", "sampleLength", 224.5, JsonError::Kind::typeMismatch},
        {"temperature a string", "temperature", "0", JsonError::Kind::typeMismatch},
        {"task with both cases", "task", Json::parse(R"({"transcribe":{},"translate":{}})"), JsonError::Kind::typeMismatch},
        {"task with no case", "task", Json::object(), JsonError::Kind::typeMismatch},
        {"unknown chunking strategy", "chunkingStrategy", "VAD", JsonError::Kind::dataCorrupted},
        {"token list of strings", "promptTokens", Json::parse(R"(["1"])"), JsonError::Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh valid document, so the one change is all that can fail.
        Json document = DecodingOptions{}.encode();
        if (c.replacement.is_null())
            document.erase(c.key);
        else
            document[c.key] = c.replacement;
        auto decoded = DecodingOptions::fromJson(document);
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.name << ": " << decoded.error().description();
    }
}

// Leaving out a key isn't the same as asking for its default: an erased threshold decodes to no
// threshold, not to 0.6. Null means the same as absent for the language, and unknown keys are
// ignored.
TEST(DecodingOptions, AbsentOptionalKeysAndExtraKeysDecode)
{
    Json document = DecodingOptions{}.encode();
    document.erase("noSpeechThreshold");
    document["somethingNew"] = 3;
    document["language"] = nullptr;
    auto decoded = DecodingOptions::fromJson(document);
    ASSERT_TRUE(decoded.ok());
    EXPECT_FALSE(decoded->noSpeechThreshold);
    EXPECT_FALSE(decoded->language);
    EXPECT_EQ(decoded->logProbThreshold, -1.0f);
}

// Clip times are taken in pairs and turned into samples at 16000 a second. No times means the
// whole audio, and a start left without an end runs to the last sample.
TEST(DecodingOptions, MakeSeekRanges)
{
    const std::int64_t n = 1'000'000;
    struct Case {
        std::vector<float> clips;
        std::vector<SeekRange> expected;
    };
    // Order and sign are kept as given: 20 to 10 stays reversed and a negative start stays
    // negative. The tiny values come to 2.5, -2.5 and 1.5 samples and give 3, -3 and 2, so halves
    // round away from zero; rounding to even would make the first one 2.
    const Case cases[] = {
        {{}, {{0, n}}},
        {{10, 20}, {{160000, 320000}}},
        {{5}, {{80000, n}}},
        {{1.5f, 3, 7}, {{24000, 48000}, {112000, n}}},
        {{20, 10}, {{320000, 160000}}},
        {{0.00015625f, 1}, {{3, 16000}}},
        {{-0.00015625f, 1}, {{-3, 16000}}},
        {{0.00009375f, 1}, {{2, 16000}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodingOptions{.clipTimestamps = c.clips}.makeSeekRanges(n), c.expected);
}

TEST(DecodingOptions, ClampedSeekRangesNeverLeaveTheSamples)
{
    // 100000 samples are 6.25 s, so times beyond that are outside the audio.
    const std::int64_t n = 100'000;
    struct Case {
        std::vector<float> clips;
        std::vector<SeekRange> expected;
    };
    // A range that is partly outside is cut: 4 to 10 s ends at 100000. Ranges left empty or
    // reversed disappear, such as the open one from 9 s in the sixth case. An infinite time has no
    // sample index and must also give nothing.
    const Case cases[] = {
        {{-1, 2}, {{0, 32000}}},
        {{4, 10}, {{64000, n}}},
        {{10, 20}, {}},
        {{3, 1}, {}},
        {{2, 2}, {}},
        {{1, 2, 9}, {{16000, 32000}}},
        {{std::numeric_limits<float>::infinity()}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodingOptions{.clipTimestamps = c.clips}.makeClampedSeekRanges(n), c.expected);
}
