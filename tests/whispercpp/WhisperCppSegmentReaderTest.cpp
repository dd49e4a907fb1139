/*
 * Checks how whisper.cpp's tokens become segments and words, using a scripted source in place of a
 * decoder. Tokens can end in the middle of a UTF-8 character, so the reader holds such a token
 * back until a later one completes it, even across segments and calls to readSegments. That makes
 * the reader stateful: batches must be read in order with the same reader, and finish() has to be
 * called at the end to get what is still held. readResult does the whole run in one call.
 */
#include "ScriptedTokenSource.h"

#include "engines/whispercpp/WhisperCppSegmentReader.h"

#include <gtest/gtest.h>

namespace {

using Token = ScriptedTokenSource::Token;
using Segment = ScriptedTokenSource::Segment;

// Words of every segment in order, with absent text shown as "<none>".
QStringList wordTexts(const QList<WhisperCppSegment>& segments)
{
    QStringList texts;
    for (const WhisperCppSegment& segment : segments)
        for (const WhisperCppWord& word : segment.words)
            texts << word.word.value_or(QStringLiteral("<none>"));
    return texts;
}

// One row of the table below. words lists the words of the row's segments in one run, so a row
// does not show which segment a word landed in.
struct WordCase {
    const char* name;
    QList<Segment> segments;
    QStringList words;
};

class WhisperCppSegmentReaderWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(WhisperCppSegmentReaderWords, turnsTokensIntoWords)
{
    ScriptedTokenSource source;
    source.segments = GetParam().segments;
    WhisperCppSegmentReader reader(600);
    const QList<WhisperCppSegment> segments = reader.readSegments(source, 0, source.segmentCount());
    EXPECT_EQ(wordTexts(segments), GetParam().words);
    // In these rows no token is left incomplete at the end, so finish() has nothing to give.
    EXPECT_FALSE(reader.finish().has_value());
}

// The hex escapes are UTF-8 bytes: \xe4\xbd\xa0 is 你, cut after two bytes in the second row. A
// marker between the two halves, as in the emoji row, does not break the join. When the next token
// cannot continue the character, the complete part is released: " so\xe4" followed by " the" gives
// " so". A token that is malformed from its first byte still makes a word, but one without text.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhisperCppSegmentReaderWords,
    ::testing::Values(
        WordCase{"markersAndEmptyTokensMakeNoWord",
                 {Segment{" Hello world", 0, 100,
                          {{"[_BEG_]"}, {" Hello"}, {""}, {QByteArray()}, {"[_TT_42]"}, {" world"}, {"[_TT_100]"}}}},
                 {" Hello", " world"}},
        WordCase{"cjkSplitInsideSegment",
                 {Segment{" \xe4\xbd\xa0\xe5\xa5\xbd", 0, 100, {{" \xe4\xbd"}, {"\xa0"}, {"\xe5\xa5\xbd"}}}},
                 {" 你", "好"}},
        WordCase{"accentSplitOverThreeTokens",
                 {Segment{" caf\xc3\xa9", 0, 100, {{" caf\xc3"}, {"\xa9"}, {"!"}}}},
                 {" café", "!"}},
        WordCase{"emojiSplitOverSegments",
                 {Segment{" hi \xf0\x9f", 0, 100, {{" hi"}, {" \xf0\x9f"}, {"[_TT_100]"}}},
                  Segment{"\x98\x80 ok", 100, 200, {{"\x98\x80"}, {" ok"}}}},
                 {" hi", " 😀", " ok"}},
        WordCase{"leadByteNeverCompletedKeepsWhatCameBefore",
                 {Segment{" so\xe4 the", 0, 100, {{" so\xe4"}, {" the"}}}},
                 {" so", " the"}},
        WordCase{"malformedTokenIsAbsent",
                 {Segment{"", 0, 100, {{"\xa0\xa0"}, {" next"}}}},
                 {"<none>", " next"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(WhisperCppSegmentReader, splitCharacterTakesTimesOfBothTokensAndTheLowerProbability)
{
    ScriptedTokenSource source;
    // The joined word starts with the first token, 150 hundredths or 1.5 s, and ends with the
    // second, 325 or 3.25 s. Of 0.8 and 0.4 the lower probability is taken.
    source.segments = {Segment{"", 0, 300, {{" \xe4\xbd", 150, 200, 0.8f}, {"\xa0", 200, 325, 0.4f}}}};
    WhisperCppSegmentReader reader(600);
    const WhisperCppWord word = reader.readSegments(source, 0, 1).first().words.first();
    EXPECT_EQ(word.word, QStringLiteral(" 你"));
    EXPECT_DOUBLE_EQ(word.start, 1.5);
    EXPECT_DOUBLE_EQ(word.end, 3.25);
    EXPECT_FLOAT_EQ(float(word.probability), 0.4f);
}

// Segment text is carried over like the words: the first batch ends with an empty text, and the
// second begins with the finished character.
TEST(WhisperCppSegmentReader, carriesASplitCharacterFromOneBatchToTheNext)
{
    ScriptedTokenSource source;
    source.segments = {Segment{" \xe4\xbd", 0, 100, {{" \xe4\xbd", 0, 100}}},
                       Segment{"\xa0 end", 100, 200, {{"\xa0", 100, 150}, {" end", 150, 200}}}};
    WhisperCppSegmentReader reader(600);
    const QList<WhisperCppSegment> first = reader.readSegments(source, 0, 1);
    const QList<WhisperCppSegment> second = reader.readSegments(source, 1, 2);
    EXPECT_TRUE(first.first().words.isEmpty());
    EXPECT_EQ(first.first().text, QStringLiteral(""));
    EXPECT_EQ(wordTexts(second), (QStringList{" 你", " end"}));
    EXPECT_EQ(second.first().text, QStringLiteral("你 end"));
    // The second segment starts at 1.0 s, but its first word keeps the start of the token held
    // from the first batch.
    EXPECT_DOUBLE_EQ(second.first().words.first().start, 0.0);
}

TEST(WhisperCppSegmentReader, finishGivesUpTheCompletePartOfAHeldToken)
{
    ScriptedTokenSource source;
    // \xe4 opens a three-byte character that never gets its other two bytes, so the token is held
    // and the segment has no words yet.
    source.segments = {Segment{" ok\xe4", 0, 100, {{" ok\xe4", 10, 90}}}};
    WhisperCppSegmentReader reader(600);
    EXPECT_TRUE(reader.readSegments(source, 0, 1).first().words.isEmpty());
    const std::optional<WhisperCppWord> leftover = reader.finish();
    ASSERT_TRUE(leftover.has_value());
    EXPECT_EQ(leftover->word, QStringLiteral(" ok"));
    EXPECT_DOUBLE_EQ(leftover->start, 0.1);
    // The first finish() emptied the held token, so a second call returns nothing.
    EXPECT_FALSE(reader.finish().has_value());
}

TEST(WhisperCppSegmentReader, convertsHundredthsAndClampsToTheAudio)
{
    ScriptedTokenSource source;
    // With 5 s of audio, 900 and 3000 hundredths (9 s and 30 s) both clamp to 5.0. The segment and
    // its word stay in the list with zero length.
    source.segments = {Segment{" a", 150, 325, {{" a", 150, 325}}},
                       Segment{" b", 900, 3000, {{" b", 900, 3000}}}};
    WhisperCppSegmentReader reader(5.0);
    const QList<WhisperCppSegment> segments = reader.readSegments(source, 0, 2);
    EXPECT_DOUBLE_EQ(segments[0].start, 1.5);
    EXPECT_DOUBLE_EQ(segments[0].end, 3.25);
    EXPECT_DOUBLE_EQ(segments[1].start, 5.0);
    EXPECT_DOUBLE_EQ(segments[1].end, 5.0);
    EXPECT_DOUBLE_EQ(segments[1].words.first().start, 5.0);
    EXPECT_DOUBLE_EQ(segments[1].words.first().end, 5.0);
}

TEST(WhisperCppSegmentReader, readsTheLastNewSegmentsOfABatch)
{
    ScriptedTokenSource source;
    source.segments = {Segment{" one", 0, 100, {{" one"}}}, Segment{" two", 100, 200, {{" two"}}},
                       Segment{" three", 200, 300, {{" three"}}}};
    WhisperCppSegmentReader reader(600);
    // The last argument is an end index, not a count: with three segments this reads from 1 up to
    // but not including 3.
    const QList<WhisperCppSegment> batch = reader.readSegments(source, source.segmentCount() - 2, source.segmentCount());
    EXPECT_EQ(wordTexts(batch), (QStringList{" two", " three"}));
}

TEST(WhisperCppSegmentReader, resultJoinsCleanedTextsAndNamesTheLanguage)
{
    ScriptedTokenSource source;
    source.segments = {Segment{" [_BEG_] Hello", 0, 100, {{" Hello"}}},
                       Segment{" world.[_TT_200]", 100, 200, {{" world"}, {"."}}},
                       Segment{QByteArray(), 200, 300, {{" more"}}}};
    source.languageCode = QStringLiteral("fr");
    const WhisperCppResult result = WhisperCppSegmentReader::readResult(source, 600);
    ASSERT_EQ(result.segments.size(), 3);
    EXPECT_EQ(result.segments[0].text, QStringLiteral("Hello"));
    EXPECT_EQ(result.segments[1].text, QStringLiteral("world."));
    EXPECT_FALSE(result.segments[2].text.has_value());
    EXPECT_EQ(result.segments[2].words.size(), 1);
    // The texts are joined after cleaning and with nothing between them, so the space that opened
    // " world." is no longer there.
    EXPECT_EQ(result.text, QStringLiteral("Helloworld."));
    EXPECT_EQ(result.language, QStringLiteral("fr"));
}

TEST(WhisperCppSegmentReader, resultKeepsAWordHeldAtTheEnd)
{
    ScriptedTokenSource source;
    // " x\xe4" is still held when the last segment has been read. readResult places its complete
    // part, " x", among the segments' words, so a caller need not call finish().
    source.segments = {Segment{" end", 0, 100, {{" end"}, {" x\xe4"}}}};
    const WhisperCppResult result = WhisperCppSegmentReader::readResult(source, 600);
    EXPECT_EQ(wordTexts(result.segments), (QStringList{" end", " x"}));
    EXPECT_FALSE(result.language.has_value());
}

}
