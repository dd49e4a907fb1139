/*
 * Checks how the segmenter groups a stream of words into segments for display and storage. Words
 * pass from append into a buffer; a punctuation token is merged into the word before it, and a
 * closing mark or 500 characters ends the segment. append returns the segments closed by that
 * call, so callers must collect them, and flush() turns the remaining buffer into a last segment.
 * Numbering runs on across batches until reset().
 */
#include "engines/whispercpp/WhisperCppSegmenter.h"

#include <gtest/gtest.h>

namespace {

// Lays the words end to end: with the default step of 0.5 the third word runs from 1.0 to 1.5 s.
// Each gets probability 0.9.
WhisperCppAsyncSegment batchOf(const QStringList& words, double start = 0, double step = 0.5)
{
    WhisperCppAsyncSegment segment;
    for (const QString& word : words) {
        segment.words.append(WhisperCppAsyncWord{word, start, start + step, 0.9});
        start += step;
    }
    return segment;
}

QStringList textsOf(const QList<WhisperCppClosedSegment>& segments)
{
    QStringList texts;
    for (const WhisperCppClosedSegment& segment : segments)
        texts << segment.text;
    return texts;
}

struct SegmentCase {
    const char* name;
    QList<QStringList> batches;    // words of each batch, in order
    QStringList closedTexts;       // segments closed while batches arrive
    std::optional<QString> flushed; // the last segment made once the engine is done
};

class WhisperCppSegmenterCases : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(WhisperCppSegmenterCases, closesSegmentsWhereTheRulesSay)
{
    WhisperCppSegmenter segmenter;
    QList<WhisperCppClosedSegment> closed;
    // One segmenter takes the batches in turn, so words left over from one batch are still
    // buffered when the next arrives.
    for (const QStringList& words : GetParam().batches)
        closed += segmenter.append({batchOf(words)});
    EXPECT_EQ(textsOf(closed), GetParam().closedTexts);
    const std::optional<WhisperCppClosedSegment> last = segmenter.flush();
    // The first branch is spelled out as an optional so that both sides of the conditional share a
    // type.
    EXPECT_EQ(last ? std::optional<QString>(last->text) : std::nullopt, GetParam().flushed);
}

// A comma closes a segment just as a full stop does, even as the first word of a run. The mark has
// to end the word, so the dot inside 3.5 closes nothing, while "etc." does close because
// abbreviations get no special treatment. The full-width colon, quotes and dashes leave the
// segment open. A buffer holding just spaces flushes to nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, WhisperCppSegmenterCases,
    ::testing::Values(
        SegmentCase{"sentenceThenRest", {{" Hello", " world", ".", " And", " more"}}, {"Hello world."}, "And more"},
        SegmentCase{"punctuationFromNextBatchJoinsBufferedWord", {{" Wait", " here"}, {",", " then", " go"}},
                    {"Wait here,"}, "then go"},
        SegmentCase{"commaAsFirstWordOfRun", {{",", " so"}}, {","}, "so"},
        SegmentCase{"decimalDoesNotClose", {{" It", " costs", " 3.5", " euros"}}, {}, "It costs 3.5 euros"},
        SegmentCase{"abbreviationCloses", {{" Apples", " etc.", " pears"}}, {"Apples etc."}, "pears"},
        SegmentCase{"fullWidthMarksClose", {{"你好", "。", "再见", "！", "好", "："}}, {"你好。", "再见！"}, "好："},
        SegmentCase{"ellipsisTokenJoinsAndCloses", {{" Well", "...", " yes"}}, {"Well..."}, "yes"},
        SegmentCase{"quotesAndDashesJoin", {{" He", " said", " \"", "no", "\"", " -", " twice"}}, {}, "He said \"no\" - twice"},
        SegmentCase{"onlySpacesLeftFlushNothing", {{" Done", ".", " "}}, {"Done."}, std::nullopt},
        SegmentCase{"nothingDelivered", {}, {}, std::nullopt}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(WhisperCppSegmenter, mergeKeepsTheEarlierWordsIdentityAndTheLowerProbability)
{
    WhisperCppSegmenter segmenter;
    WhisperCppAsyncSegment batch;
    // The full stop is merged into " world", which keeps its start of 0.4 and takes the mark's end
    // of 1.0 and its lower probability, 0.3.
    batch.words = {{" Hello", 0.0, 0.4, 0.9}, {" world", 0.4, 0.9, 0.8}, {".", 0.9, 1.0, 0.3}};
    const QList<WhisperCppClosedSegment> closed = segmenter.append({batch});
    ASSERT_EQ(closed.size(), 1);
    const WhisperCppClosedSegment& segment = closed.first();
    EXPECT_EQ(segment.text, QStringLiteral("Hello world."));
    EXPECT_EQ(segment.position, 0);
    ASSERT_EQ(segment.words.size(), 2);
    EXPECT_EQ(segment.words[0].position, 1);
    const WhisperCppPendingWord& merged = segment.words[1];
    EXPECT_EQ(merged.word, QStringLiteral(" world."));
    EXPECT_EQ(merged.position, 2); // position 3 was merged away
    EXPECT_FLOAT_EQ(merged.start, 0.4f);
    EXPECT_FLOAT_EQ(merged.end, 1.0f);
    EXPECT_FLOAT_EQ(merged.probability, 0.3f);
    // Counts words as they arrived, including the merged full stop, so positions can have gaps:
    // the next word would be number 4.
    EXPECT_EQ(segmenter.lastSegmentWordPosition(), 3);
    // Already one past the closed segment's position 0; this is the number the next segment gets.
    EXPECT_EQ(segmenter.lastSegmentPosition(), 1);
}

TEST(WhisperCppSegmenter, idsAreFreshUpperCaseUuids)
{
    WhisperCppSegmenter segmenter;
    const QList<WhisperCppClosedSegment> closed = segmenter.append({batchOf({" a", " b."})});
    const QString first = closed.first().words[0].id;
    EXPECT_EQ(first, first.toUpper());
    // 32 hex digits and four hyphens, so the id is stored without the braces that
    // QUuid::toString() adds by default.
    EXPECT_EQ(first.size(), 36);
    EXPECT_NE(first, closed.first().words[1].id);
}

TEST(WhisperCppSegmenter, closedSegmentsKeepExactTimesAndFlushedOnesAreRounded)
{
    WhisperCppAsyncSegment batch;
    batch.words = {{" One", 1.234, 2.0, 0.9}, {" two.", 2.0, 5.678, 0.9}, {" Three", 1.234, 2.0, 0.9},
                   {" four", 2.0, 5.678, 0.9}};
    WhisperCppSegmenter segmenter;
    const WhisperCppClosedSegment closed = segmenter.append({batch}).first();
    EXPECT_FLOAT_EQ(closed.start, 1.234f);
    EXPECT_FLOAT_EQ(closed.end, 5.678f);
    // Even with exact times the duration comes from rounded ones: 5.68 - 1.23 = 4.45, whereas
    // 5.678 - 1.234 would give 4.444.
    EXPECT_NEAR(closed.duration, 4.45f, 1e-5);
    const WhisperCppClosedSegment flushed = *segmenter.flush();
    // A flushed segment has its start and end rounded to two decimals as well, so here the three
    // numbers agree with each other.
    EXPECT_FLOAT_EQ(flushed.start, 1.23f);
    EXPECT_FLOAT_EQ(flushed.end, 5.68f);
    EXPECT_NEAR(flushed.duration, 4.45f, 1e-5);
    EXPECT_EQ(flushed.position, 1);
}

TEST(WhisperCppSegmenter, textWithoutMarksIsCutAt500Characters)
{
    QStringList words;
    for (int i = 0; i < 120; ++i)
        words << QStringLiteral(" word");   // 5 characters each: the 100th word reaches 500
    WhisperCppSegmenter segmenter;
    const QList<WhisperCppClosedSegment> closed = segmenter.append({batchOf(words)});
    // The 120 words make 600 characters. The limit closes one segment at the 100th word and leaves
    // the other 20 buffered, without a closing mark anywhere.
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.first().words.size(), 100);
    EXPECT_EQ(segmenter.bufferWords().size(), 20);
}

TEST(WhisperCppSegmenter, characterLimitCountsWhatAPersonSees)
{
    // Each flag is one character made of four UTF-16 units; 200 of them are far below 500 characters.
    QStringList flags;
    for (int i = 0; i < 200; ++i)
        flags << QStringLiteral("🇩🇪");
    WhisperCppSegmenter segmenter;
    // By QString::size() the flags come to 800 units and would have closed a segment at the 125th
    // flag (125 x 4 = 500).
    EXPECT_TRUE(segmenter.append({batchOf(flags)}).isEmpty());
}

TEST(WhisperCppSegmenter, resetRestartsNumbering)
{
    WhisperCppSegmenter segmenter;
    segmenter.append({batchOf({" a.", " b"})});
    // Drops the buffered " b" and both counters. Without it " c." would join " b" in segment 1 as
    // word 3.
    segmenter.reset();
    EXPECT_TRUE(segmenter.bufferWords().isEmpty());
    const WhisperCppClosedSegment closed = segmenter.append({batchOf({" c."})}).first();
    EXPECT_EQ(closed.position, 0);
    EXPECT_EQ(closed.words.first().position, 1);
}

}
