/*
 * Checks how transcription segments and results are written to JSON, read back, compared, logged
 * and changed from several threads. Two builders supply fixed records; the JSON tests encode one,
 * print and parse it or damage it, then decode it and look at the value or the kind of error. Two
 * distinctions run through the tests: a missing word list is not an empty one, and a missing seek
 * time is not a null one. The last test shares one result between threads and relies on its
 * setters and encode being callable at the same time.
 */
#include "LogCapture.h"
#include "JsonKeys.h"
#include "sottovox/TranscriptionResult.h"
#include "sottovox/TranscriptionResultStruct.h"

#include <gtest/gtest.h>
#include <thread>
#include <unordered_set>

using namespace sottovox;

namespace {

// The three tokens and their log probabilities are fixed, so a test varies just what it passes in,
// and two calls with the same arguments give equal segments.
TranscriptionSegment segment(std::int64_t id, float start, float end, std::string text,
                             std::optional<std::vector<WordTiming>> words = std::nullopt)
{
    return TranscriptionSegment{.id = id, .seek = 0, .start = start, .end = end, .text = std::move(text),
                                .tokens = {50364, 123, 456}, .tokenLogProbs = {{{50364, -0.1f}}, {{123, -0.25f}}, {{456, -1.5f}}},
                                .temperature = 0.2f, .avgLogprob = -0.6f, .compressionRatio = 1.4f, .noSpeechProb = 0.01f,
                                .words = std::move(words)};
}

// The segments cover the three states of words: one timing, absent, and present but empty. Their
// ids start at 7 so that an id can't be mistaken for a position.
std::shared_ptr<TranscriptionResult> sampleResult(std::optional<float> seekTime = std::nullopt)
{
    std::vector<TranscriptionSegment> segments{
        segment(7, 0.0f, 1.5f, " Hello", std::vector<WordTiming>{{" Hello", {123}, 0.1f, 1.4f, 0.9f}}),
        segment(8, 1.5f, 3.25f, " world"),
        segment(9, 3.25f, 4.0f, " again", std::vector<WordTiming>{}),
    };
    return std::make_shared<TranscriptionResult>(" Hello world again", segments, "en", TranscriptionTimings{}, seekTime);
}


} // namespace

TEST(TranscriptionSegment, WordsAreWrittenOnlyWhenPresent)
{
    Json without = segment(0, 0, 1, "a").encode();
    EXPECT_EQ(without.size(), 11u);
    EXPECT_FALSE(without.contains("words"));
    Json empty = segment(0, 0, 1, "a", std::vector<WordTiming>{}).encode();
    EXPECT_EQ(empty["words"].dump(), "[]");
    // Token ids become string keys, and values print in their shortest float form. Widened to
    // double first, -0.1f would print as -0.10000000149011612.
    EXPECT_EQ(without["tokenLogProbs"].dump(), R"([{"50364":-0.1},{"123":-0.25},{"456":-1.5}])");
    EXPECT_EQ(without["start"].dump(), "0.0");
}

TEST(TranscriptionSegment, EqualityAndHashTellAbsentWordsFromEmptyWords)
{
    auto absent = segment(1, 0, 1, "a");
    auto empty = segment(1, 0, 1, "a", std::vector<WordTiming>{});
    EXPECT_NE(absent, empty);
    EXPECT_EQ(absent, segment(1, 0, 1, "a"));
    // NaN never equals itself, so a segment holding one is unequal even to itself. It stays out of
    // the set below, where it could never be found again.
    auto nan = segment(1, 0, std::nanf(""), "a");
    EXPECT_NE(nan, nan);
    std::unordered_set<TranscriptionSegment> set{absent, empty, segment(1, 0, 1, "a")};
    EXPECT_EQ(set.size(), 2u);
    // 0.0f and -0.0f compare equal but differ in their bits, so a hash over the raw bits would
    // break the rule that equal values hash alike.
    EXPECT_EQ(std::hash<TranscriptionSegment>{}(segment(1, 0.0f, 1, "a")), std::hash<TranscriptionSegment>{}(segment(1, -0.0f, 1, "a")));
}

TEST(TranscriptionSegment, DecodingNeedsTheElevenKeysAndChecksTheirTypes)
{
    Json document = segment(3, 1, 2, "x", std::vector<WordTiming>{{"x", {1}, 1, 2, 0.5f}}).encode();
    // Going through printed text, not just the Json object, also proves that the floats survive
    // printing and parsing.
    auto roundTrip = TranscriptionSegment::decode(Json::parse(document.dump()));
    EXPECT_EQ(roundTrip, segment(3, 1, 2, "x", std::vector<WordTiming>{{"x", {1}, 1, 2, 0.5f}}));

    struct Case {
        std::string pointer;
        Json replacement; // null: remove
        JsonError::Kind kind;
    };
    // Each case damages one place in a fresh copy. A log probability key that is not a number
    // counts as corrupted data, while a value of the wrong JSON type, such as the string "3" for
    // id, is a type mismatch.
    const Case cases[] = {
        {"/noSpeechProb", nullptr, JsonError::Kind::keyNotFound},
        {"/id", nullptr, JsonError::Kind::keyNotFound},
        {"/id", "3", JsonError::Kind::typeMismatch},
        {"/tokenLogProbs/0", Json::parse(R"({"abc":-1})"), JsonError::Kind::dataCorrupted},
        {"/words/0/probability", nullptr, JsonError::Kind::keyNotFound},
        {"/tokens", Json::parse(R"([1.5])"), JsonError::Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        Json broken = document;
        Json::json_pointer pointer(c.pointer);
        // Erasing goes through the parent by key, so a case that removes something must point at
        // an object member, not an array element.
        if (c.replacement.is_null())
            broken[pointer.parent_pointer()].erase(pointer.back());
        else
            broken[pointer] = c.replacement;
        auto decoded = json::decodeAsResult<TranscriptionSegment>([&] { return TranscriptionSegment::decode(broken); });
        ASSERT_FALSE(decoded.ok()) << c.pointer;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.pointer << ": " << decoded.error().description();
    }
    // A null word list reads as an absent one, and an unknown key is ignored.
    Json nullWords = document;
    nullWords["words"] = nullptr;
    nullWords["extra"] = true;
    EXPECT_FALSE(TranscriptionSegment::decode(nullWords).words);
}

TEST(TranscriptionResult, SeekTimeIsAlwaysWrittenAndRequired)
{
    Json encoded = sampleResult()->encode();
    EXPECT_EQ(keysOf(encoded), (std::vector<std::string>{"text", "segments", "language", "timings", "seekTime"}));
    EXPECT_TRUE(encoded["seekTime"].is_null());
    auto decoded = TranscriptionResult::fromJson(Json::parse(encoded.dump()));
    ASSERT_TRUE(decoded.ok());
    EXPECT_FALSE(decoded.value()->seekTime());
    EXPECT_EQ(decoded.value()->segments(), sampleResult()->segments());

    Json withoutSeek = encoded;
    withoutSeek.erase("seekTime");
    auto failed = TranscriptionResult::fromJson(withoutSeek);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, JsonError::Kind::keyNotFound);

    // The struct form is laxer than the class: it accepts the same document without seekTime, and
    // leaves the key out again when it encodes.
    auto asStruct = TranscriptionResultStruct::fromJson(withoutSeek);
    ASSERT_TRUE(asStruct.ok());
    EXPECT_FALSE(asStruct->seekTime);
    EXPECT_FALSE(asStruct->encode().contains("seekTime"));
    EXPECT_EQ(TranscriptionResultStruct{.seekTime = 30.0f}.encode()["seekTime"].dump(), "30.0");
    EXPECT_EQ(sampleResult(2.5f)->encode()["seekTime"].dump(), "2.5");
}

TEST(TranscriptionResult, AllWordTimingsSkipSegmentsWithoutWords)
{
    // Of the three sample segments, just the first adds a word; the absent and the empty list both
    // add nothing.
    auto words = sampleResult()->allWordTimings();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].word, " Hello");
    TranscriptionResult empty("", {}, "en", {});
    EXPECT_TRUE(empty.allWordTimings().empty());
}

TEST(TranscriptionResult, TraceSegmentsNumbersByPositionAtDebugOnly)
{
    {
        // The inner scope ends the info capture before the debug capture begins, so the two never
        // overlap.
        LogCapture log(Logging::LogLevel::info);
        sampleResult()->traceSegments();
        EXPECT_TRUE(log.messages().empty());
    }
    LogCapture log(Logging::LogLevel::debug);
    sampleResult()->traceSegments();
    // Numbers run from 0 although the ids are 7 to 9. The double space comes from the format's own
    // space followed by the one that starts each text.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"[Segment 0] [0.00 --> 1.50]  Hello",
                                                        "[Segment 1] [1.50 --> 3.25]  world",
                                                        "[Segment 2] [3.25 --> 4.00]  again"}));
}

TEST(TranscriptionResult, PropertiesChangeUnderTheirOwnLocksFromManyThreads)
{
    auto result = sampleResult();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                result->setText("t" + std::to_string(i));
                (void)result->encode();
                result->setSeekTime(static_cast<float>(i));
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Each thread's last write is "t999", so whichever thread finishes last, that text remains. An
    // earlier value such as "t5" can land after another thread's "t999", but its own thread goes
    // on to overwrite it.
    EXPECT_EQ(result->text(), "t999");
    TranscriptionPropertyLock<int> counter(0);
    counter.modifyValue([](int& value) { value += 5; });
    EXPECT_EQ(counter.readValue(), 5);
}
