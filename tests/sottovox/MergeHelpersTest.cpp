/*
 * Checks how TranscriptionUtilities joins several results into one, moves segments in time, prints
 * them as lines and finds the words two lists have in common. The builders segment, result and
 * word fill in the few fields the tests look at. Results are passed as shared pointers, and a null
 * entry is valid input that still takes its place in the joined text.
 */
#include "sottovox/TranscriptionUtilities.h"

#include <gtest/gtest.h>

using namespace sottovox;

namespace {

TranscriptionSegment segment(float start, float end, const char* text = "")
{
    TranscriptionSegment s;
    s.start = start;
    s.end = end;
    s.text = text;
    return s;
}

std::shared_ptr<TranscriptionResult> result(const char* text, std::vector<TranscriptionSegment> segments = {},
                                            TranscriptionTimings timings = {})
{
    // The language differs from the en that a merge without any results reports, so the test can
    // tell the two apart.
    return std::make_shared<TranscriptionResult>(text, std::move(segments), "de", timings, 4.0f);
}

// Times are the same for each word, so two words can differ in their text alone.
WordTiming word(const char* text) { return WordTiming{text, {}, 0, 1, 1}; }

} // namespace

TEST(MergeHelpers, CombinedTextIdsAndLanguage)
{
    const auto merged = TranscriptionUtilities::combineResults(
        {result("a", {segment(0, 1), segment(1, 2)}), nullptr, result("b", {segment(5, 6), segment(6, 7)})});
    // Three entries are joined by two spaces, and the null one adds an empty text between them.
    EXPECT_EQ(merged->text(), "a  b");
    EXPECT_EQ(merged->language(), "de");
    EXPECT_FALSE(merged->seekTime());
    std::vector<std::int64_t> ids;
    for (const TranscriptionSegment& s : merged->segments())
        ids.push_back(s.id);
    // The ids fit the segment's place in its result plus the result's place among those that are
    // not null: 0+0, 0+1, 1+0, 1+1. They can repeat, so an id does not identify a segment after a
    // merge.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{0, 1, 1, 2}));
    EXPECT_EQ(merged->segments()[2].start, 5.0f); // no time offset

    // Nulls alone still give a result, with the separators as its text and zero timings.
    const auto absent = TranscriptionUtilities::combineResults({nullptr, nullptr, nullptr});
    EXPECT_EQ(absent->text(), "  ");
    EXPECT_EQ(absent->language(), "en");
    EXPECT_EQ(absent->timings().pipelineStart, 0);
    EXPECT_EQ(absent->timings().inputAudioSeconds, 0);

    // A word list that is passed replaces the results' own text, and an empty list counts as
    // passed, so the x is lost in both calls.
    EXPECT_EQ(TranscriptionUtilities::combineResults({result("x")}, std::vector{word(" Hello"), word(" world")})->text(),
              " Hello world");
    EXPECT_EQ(TranscriptionUtilities::combineResults({result("x")}, std::vector<WordTiming>{})->text(), "");
}

TEST(MergeHelpers, CombinedTimings)
{
    const auto timings = [](double start, double full, double loading, double windows) {
        TranscriptionTimings t;
        t.pipelineStart = start;
        t.fullPipeline = full;
        t.modelLoading = loading;
        // Set in both inputs to show that the merge does not carry it over.
        t.encoderSpecializationTime = 4;
        t.totalDecodingWindows = windows;
        return t;
    };
    // The runs cover 10 to 15 and 12 to 17, so the span is 17 - 10 = 7 and the sum 5 + 5 = 10.
    const auto near = TranscriptionUtilities::combineResults(
        {result("a", {}, timings(10, 5, 2, 2)), result("b", {}, timings(12, 5, 3, 3))})->timings();
    EXPECT_EQ(near.pipelineStart, 10);
    EXPECT_EQ(near.fullPipeline, 7); // the span, smaller than the sum
    // Loading takes the larger of 2 and 3, whereas the windows below are added up.
    EXPECT_EQ(near.modelLoading, 3);
    EXPECT_EQ(near.encoderSpecializationTime, 0);
    EXPECT_EQ(near.totalDecodingWindows, 5);
    // With a gap between the runs, 10 to 15 and 20 to 25, the span is 15 and the sum still 10.
    const auto apart = TranscriptionUtilities::combineResults(
        {result("a", {}, timings(10, 5, 2, 2)), result("b", {}, timings(20, 5, 3, 3))})->timings();
    EXPECT_EQ(apart.fullPipeline, 10); // the sum, smaller than the span
}

TEST(MergeHelpers, ShiftedSegmentsAndLines)
{
    TranscriptionSegment s = segment(0, 2);
    s.words = std::vector{WordTiming{" w", {}, 0.5f, 1.0f, 1}};
    const TranscriptionSegment moved = TranscriptionUtilities::shiftSegment(s, 1.5f);
    // The shift counted in samples: 1.5 seconds at 16000 a second.
    EXPECT_EQ(moved.seek, 24000);
    EXPECT_EQ(moved.start, 1.5f);
    EXPECT_EQ(moved.end, 3.5f);
    EXPECT_EQ((*moved.words)[0].start, 2.0f);
    EXPECT_EQ((*moved.words)[0].end, 2.5f);
    // Converting infinity to an integer is undefined in C++, so seek has to fall back to 0.
    EXPECT_EQ(TranscriptionUtilities::shiftSegment(segment(0, 1), std::numeric_limits<float>::infinity()).seek, 0);

    const auto lines = TranscriptionUtilities::segmentLines({segment(1.234f, 5.678f, " hi")}, true);
    // Times are rounded to two places, and the second space after the bracket is the text's own.
    EXPECT_EQ(lines, std::vector<std::string>{"[1.23 --> 5.68]  hi"});
    EXPECT_EQ(TranscriptionUtilities::segmentLines({segment(1.234f, 5.678f, " hi")}, false), std::vector<std::string>{" hi"});
}

TEST(MergeHelpers, CommonWordPrefixComparesNormalisedWords)
{
    const std::vector<WordTiming> first{word("Hello,"), word("world")};
    const std::vector<WordTiming> second{word("hello"), word("World!"), word("again")};
    const auto prefix = TranscriptionUtilities::commonWordPrefix(first, second);
    ASSERT_EQ(prefix.size(), 2u);
    // The prefix is taken from the second list, hence hello without the capital and comma.
    EXPECT_EQ(prefix[0].word, "hello");
    const auto rest = TranscriptionUtilities::wordsAfterCommonPrefix(first, second);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].word, "again");
    // The same address means the rest refers to the second list's words, which must outlive it.
    EXPECT_EQ(&rest[0], &second[2]);

    // A hyphen compares like a space and an apostrophe is ignored, but a different letter makes a
    // different word.
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {{"well-known", "well known", true}, {"don't", "dont", true}, {"Hello", "Hallo", false}};
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptionUtilities::commonWordPrefix({word(c.a)}, {word(c.b)}).size() == 1, c.same) << c.a;
    // The prefix stops at the first mismatch, so the equal x after it does not count.
    EXPECT_TRUE(TranscriptionUtilities::commonWordPrefix({word("Hello"), word("x")}, {word("Hallo"), word("x")}).empty());
}
