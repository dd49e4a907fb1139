/*
 * Checks how decoded tokens become segments and how alignment weights become timed words. The
 * first test feeds hand-written token lists to splitIntoSegments, the second calls the static word
 * helpers directly, and the third runs attachWordTimings from a synthetic alignment matrix to
 * finished words. A timestamp step is 0.02 s, or 320 samples at 16000 Hz, and the expected numbers
 * follow from that.
 */
#include "DecoderTestSupport.h"

#include "sottovox/Constants.h"
#include "sottovox/SegmentSeeker.h"

using namespace sottovox;

namespace {

// Gives each token one log probability entry, so both lists have the same length. The average log
// probability and no-speech probability keep their defaults until a test sets them.
DecodingResult resultOf(std::vector<int64_t> tokens)
{
    DecodingResult result;
    result.tokens = std::move(tokens);
    for (int64_t token : result.tokens)
        result.tokenLogProbs.push_back({{token, -0.1f}});
    return result;
}

WordTiming word(std::string text, float start, float end, std::vector<int64_t> tokens = {1})
{
    return WordTiming{std::move(text), std::move(tokens), start, end, 0.9f};
}

} // namespace

TEST(SegmentsTest, TimestampTokensCutSegmentsAndMoveTheSeek)
{
    const auto tokenizer = GeneratedTokenizer::wrapper();
    const SegmentSeeker seeker;
    // The 5 numbers the first segment, so the second gets id 6. The window is 480000 samples,
    // which is 30 s.
    const auto split = [&](std::vector<int64_t> tokens, int64_t seek = 0, DecodingOptions options = {}) {
        return seeker.splitIntoSegments(resultOf(std::move(tokens)), options, 5, seek, 480000, 16000, ids::time0, *tokenizer);
    };
    const auto ts = [](int i) { return ids::time0 + i; };

    // The doubled ts(150) ends one segment and starts the next at 150 * 0.02 = 3 s. The seek then
    // moves to the last timestamp, 280 * 320 = 89600, not to the end of the window.
    auto [seek, segments] = split({ts(0), 7, 8, ts(150), ts(150), 9, ts(280), ids::end});
    EXPECT_EQ(seek, 89600);
    ASSERT_EQ(segments->size(), 2u);
    EXPECT_FLOAT_EQ((*segments)[0].start, 0.0f);
    EXPECT_FLOAT_EQ((*segments)[0].end, 3.0f);
    EXPECT_FLOAT_EQ((*segments)[1].start, 3.0f);
    EXPECT_FLOAT_EQ((*segments)[1].end, 5.6f);
    EXPECT_EQ((*segments)[1].tokens, (std::vector<int64_t>{ts(150), 9, ts(280)}));
    EXPECT_EQ((*segments)[1].id, 6);

    // Two differing timestamps at the end also work: the later one gives the advance, 250 * 320 =
    // 80000. Times include the window's start, 32000 / 16000 = 2 s, and the segments keep the seek
    // they were decoded at.
    auto [pairSeek, pairEnd] = split({ts(0), 7, ts(100), ts(100), 8, ts(200), ts(250)}, 32000);
    EXPECT_EQ(pairSeek, 32000 + 80000);
    EXPECT_EQ(pairEnd->back().seek, 32000);
    EXPECT_FLOAT_EQ(pairEnd->front().start, 2.0f);

    // With no adjacent timestamps the whole window is consumed. The segment ends at 30 s, or at a
    // closing timestamp if there is one, as the 5 s of ts(250) show below.
    auto [openSeek, open] = split({ts(0), 7, 8, 9});
    EXPECT_EQ(openSeek, 480000);
    EXPECT_FLOAT_EQ(open->front().end, 30.0f);
    auto [closedSeek, closed] = split({ts(0), 7, 8, ts(250), ids::end});
    EXPECT_EQ(closedSeek, 480000);
    EXPECT_FLOAT_EQ(closed->front().end, 5.0f);

    DecodingResult quiet = resultOf({ts(0), 7, ids::end});
    quiet.noSpeechProb = 0.7f;
    quiet.avgLogProb = -1.5f;
    // A no-speech probability of 0.7 exceeds 0.6 and the average of -1.5 is below -1.0, so the
    // window is skipped: no segments, and the seek goes to 100 + 4000.
    const DecodingOptions options{.logProbThreshold = -1.0f, .noSpeechThreshold = 0.6f};
    EXPECT_FALSE(seeker.splitIntoSegments(quiet, options, 0, 100, 4000, 16000, ids::time0, *tokenizer).second);
    EXPECT_EQ(seeker.splitIntoSegments(quiet, options, 0, 100, 4000, 16000, ids::time0, *tokenizer).first, 4100);
    // A confident average overrides the no-speech probability, so the same window is kept.
    quiet.avgLogProb = -0.5f;
    EXPECT_TRUE(seeker.splitIntoSegments(quiet, options, 0, 100, 4000, 16000, ids::time0, *tokenizer).second);
}

TEST(WordsTest, DurationLimitsTrimmingAndPunctuation)
{
    // The zero-length word is left out. Of 0.2, 0.4, 0.6 and 0.8 the upper middle value is the
    // median, and the maximum is twice that.
    EXPECT_EQ(SegmentSeeker::wordDurationLimits({word("a", 0, 0.2f), word("b", 0, 0.4f), word("c", 0, 0.6f), word("d", 0, 0.8f),
                                                 word("e", 1, 1)}),
              (std::pair<float, float>{0.6f, 1.2f}));
    // The median of 1.2 is capped at 0.7, which also brings the maximum down to 1.4.
    EXPECT_EQ(SegmentSeeker::wordDurationLimits({word("a", 0, 1.0f), word("b", 0, 1.2f), word("c", 0, 1.4f)}),
              (std::pair<float, float>{0.7f, 1.4f}));
    EXPECT_EQ(SegmentSeeker::wordDurationLimits({}), (std::pair<float, float>{0, 0}));

    // The period is cut at its end, 3 + 1.2 = 4.2, and the word after it at its start, 7 - 1.2 =
    // 5.8. The first word keeps its 3 s.
    const auto trimmed = SegmentSeeker::trimLongWordDurations({word(" Long", 0, 3), word(".", 3, 5), word(" Next", 5, 7)}, 1.2f);
    EXPECT_FLOAT_EQ(trimmed[0].end, 3);
    EXPECT_FLOAT_EQ(trimmed[1].end, 4.2f);
    EXPECT_FLOAT_EQ(trimmed[2].start, 5.8f);

    const std::string& lead = Constants::prependPunctuations;
    const std::string& trail = Constants::appendPunctuations;
    const auto merged = SegmentSeeker::attachPunctuation(
        {word(",", 0, 0.1f), word(" Hello", 0, 1, {1}), word(",", 1, 1.2f, {2}), word(" world", 1.2f, 2, {3}), word(".", 2, 2.1f, {4}),
         word(" (", 2.1f, 2.2f, {5}), word("Hi", 2.2f, 3, {6}), word(")", 3, 3.1f, {7})},
        lead, trail);
    // The leading comma has no word before it and disappears. Joined punctuation adds text and
    // tokens, but the word keeps its own times, so the comma's end of 1.2 and the bracket's start
    // of 2.1 are not taken over.
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].word, " Hello,");
    EXPECT_EQ(merged[0].tokens, (std::vector<int64_t>{1, 2}));
    EXPECT_FLOAT_EQ(merged[0].end, 1.0f);
    EXPECT_EQ(merged[1].word, " world.");
    EXPECT_EQ(merged[2].word, " (Hi)");
    EXPECT_FLOAT_EQ(merged[2].start, 2.2f);
}

TEST(WordsTest, AlignmentMatrixGivesWordTimesInsideTheirSegments)
{
    const auto tokenizer = GeneratedTokenizer::wrapper();
    const auto id = GeneratedTokenizer::id;
    // Tokens: <|0.00|> " the" " caf" é "," " ab" <|1.00|>; token k lines up with frames 5k .. 5k + 4.
    const std::vector<int64_t> tokens{ids::time0, id(" the"), id(" caf"), id("\xc3\xa9"), id(","), id(" ab"), ids::time(1.0)};
    // Seven tokens of five frames fill 35 of the 40 frames.
    const int64_t frames = 40;
    auto weights = mlrt::MultiArray::make({32, frames}, mlrt::ElementType::float16).value();
    for (int64_t k = 0; k < int64_t(tokens.size()); ++k)
        for (int64_t f = 5 * k; f < 5 * k + 5; ++f)
            weights.setValueAt({k, f}, 1.0);
    TranscriptionSegment segment;
    segment.tokens = tokens;
    segment.start = 1.0f;
    segment.end = 2.0f;
    for (int64_t token : tokens)
        segment.tokenLogProbs.push_back({{token, -0.2f}});
    const SegmentSeeker seeker;
    auto timed = seeker.attachWordTimings({segment}, weights, *tokenizer, 16000, Constants::prependPunctuations,
                                          Constants::appendPunctuations, 1.0f);
    ASSERT_TRUE(timed);
    const auto& words = *timed.value()[0].words;
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].word, " the");
    EXPECT_EQ(words[1].word, " caf\xc3\xa9,");
    EXPECT_EQ(words[1].tokens.size(), 3u);
    EXPECT_EQ(words[2].word, " ab");
    // Token 1 starts at frame 5, or 0.1 s into the segment that begins at 1.0. The tolerance
    // allows three frames of 0.02 s either way.
    EXPECT_NEAR(words[0].start, 1.1f, 0.061f);
    EXPECT_NEAR(words[1].start, 1.2f, 0.061f);
    EXPECT_NEAR(words[2].start, 1.5f, 0.061f);
    EXPECT_LT(words[1].start, words[2].start);
    EXPECT_NEAR(words[0].probability, std::exp(-0.2f), 0.01f);
    for (const WordTiming& w : words) {
        EXPECT_LE(w.start, w.end);
        EXPECT_GE(w.start, timed.value()[0].start);
        EXPECT_LE(w.end, timed.value()[0].end);
    }
    // A one-dimensional array has no token and frame axes, so no path can be found and an error
    // comes back.
    auto flat = mlrt::MultiArray::make({3}, mlrt::ElementType::float16).value();
    EXPECT_FALSE(SegmentSeeker::alignmentPath(flat));
}
