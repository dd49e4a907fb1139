/*
 * Feeds hand-built word timings to a segmenter and checks where it closes a segment. Words enter
 * through append, which returns the segments closed by that call; words still open wait in
 * bufferWords until a later append closes them or flush hands them out. Numbering and leftover
 * words carry over between calls, so each scenario starts with a fresh segmenter.
 */
#include "engines/runners/SottovoxSegmenter.h"

#include "sottovox/TranscriptionSegment.h"

#include <gtest/gtest.h>

namespace {

sottovox::TranscriptionSegment reported(std::vector<std::tuple<const char*, float, float>> words)
{
    sottovox::TranscriptionSegment segment;
    // The word list is optional, so it has to be engaged before push_back can reach it; an unset
    // list is a separate case, tested with noWords.
    segment.words = std::vector<sottovox::WordTiming>{};
    for (const auto& [text, start, end] : words)
        segment.words->push_back(sottovox::WordTiming{text, {}, start, end, 0.5f});
    return segment;
}

QList<qint64> positions(const SottovoxSegmenter::Segment& segment)
{
    QList<qint64> out;
    for (const auto& word : segment.words)
        out << word.position;
    return out;
}

} // namespace

TEST(SottovoxSegmenter, StopCharactersCloseTrimmedSegments)
{
    SottovoxSegmenter segmenter;
    // The comma closes the first segment at once, while " world" waits and is joined by the "."
    // that arrives in the next reported segment.
    const auto closed = segmenter.append({reported({{" Hello,", 0.0f, 0.5f}, {" world", 0.6f, 1.0f}}), reported({{".", 1.0f, 1.1f}})});
    ASSERT_EQ(closed.size(), 2);
    EXPECT_EQ(closed[0].text, "Hello,");
    EXPECT_EQ(closed[0].start, 0.0f);
    EXPECT_EQ(closed[0].end, 0.5f);
    EXPECT_EQ(closed[0].duration(), 0.5f);
    EXPECT_EQ(closed[0].position, 0);
    // Words are numbered from 1, but segments from 0.
    EXPECT_EQ(positions(closed[0]), QList<qint64>{1});
    EXPECT_EQ(closed[1].text, "world.");
    EXPECT_EQ(closed[1].start, 0.6f);
    EXPECT_EQ(closed[1].end, 1.1f);
    EXPECT_EQ(closed[1].position, 1);
    // The full stop arrived as a word of its own, so "world." covers positions 2 and 3.
    EXPECT_EQ(positions(closed[1]), (QList<qint64>{2, 3}));
    EXPECT_TRUE(segmenter.bufferWords().isEmpty());
}

TEST(SottovoxSegmenter, WordsWithoutAStopWaitAndFlushUntrimmed)
{
    SottovoxSegmenter segmenter;
    EXPECT_TRUE(segmenter.append({reported({{" Hello", 0.0f, 0.5f}})}).isEmpty());
    sottovox::TranscriptionSegment noWords;
    // Text without word timings is ignored, so " lost" must not turn up in the flushed text.
    noWords.text = " lost";
    EXPECT_TRUE(segmenter.append({noWords, reported({{" world", 0.6f, 1.0f}})}).isEmpty());
    EXPECT_EQ(segmenter.bufferWords().size(), 2);
    const auto last = segmenter.flush();
    ASSERT_TRUE(last);
    // flush keeps the leading space that a segment closed by a stop character loses.
    EXPECT_EQ(last->text, " Hello world");
    EXPECT_EQ(positions(*last), (QList<qint64>{1, 2}));
    EXPECT_FALSE(segmenter.flush());
    EXPECT_TRUE(segmenter.append({noWords}).isEmpty()); // a segment without words adds nothing
    EXPECT_TRUE(segmenter.bufferWords().isEmpty());
}

TEST(SottovoxSegmenter, LongTextClosesAt501Characters)
{
    struct Case {
        int words;
        int closed;
    } cases[] = {{100, 0}, {101, 1}}; // five characters a word: 500 stays open, 505 closes
    for (const Case& c : cases) {
        SottovoxSegmenter segmenter;
        std::vector<std::tuple<const char*, float, float>> words(std::size_t(c.words), {" abcd", 0.0f, 0.1f});
        EXPECT_EQ(segmenter.append({reported(words)}).size(), c.closed) << c.words;
    }
    SottovoxSegmenter blanks;
    std::vector<std::tuple<const char*, float, float>> words(99, {" abcd", 0.0f, 0.1f});
    words.push_back({"     ", 0.0f, 0.1f}); // 500 characters: whitespace alone closes nothing
    words.push_back({" x", 0.0f, 0.1f});
    // The lengths run 99 × 5 = 495, then 500 with the blanks, then 502 with " x", which is the
    // word that closes the segment.
    const auto closed = blanks.append({reported(words)});
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0].words.size(), 101);
    EXPECT_TRUE(closed[0].text.endsWith("abcd      x")); // but it counts towards the length
}
