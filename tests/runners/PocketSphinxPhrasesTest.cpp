/*
 * Checks how recognised words are grouped into phrases by pauses, text length and spoken time.
 * spoken() turns a short text into timed words, PocketSphinxPhrases::split() groups them, and
 * texts() reduces the phrases to their strings for comparison.
 */
#include "engines/runners/PocketSphinxPhrases.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Words one after another from `start`, each lasting `length` seconds; a "|" before a word leaves a
// gap of `pause` seconds before it.
std::vector<PocketSphinxWord> spoken(const QString& text, double pause, double length = 0.3, double start = 1)
{
    std::vector<PocketSphinxWord> words;
    double at = start;
    for (QString word : text.split(' ', Qt::SkipEmptyParts)) {
        if (word.startsWith('|')) {
            // Moving the clock before the word is added makes the gap to the previous word's end
            // exactly `pause`.
            at += pause;
            word.remove(0, 1);
        }
        // Words carry a leading space, which the expected phrase texts don't have at their start.
        words.push_back({' ' + word, at, at + length, 0.9f});
        at += length;
    }
    return words;
}

QStringList texts(const std::vector<PocketSphinxUtterance>& phrases)
{
    QStringList out;
    for (const PocketSphinxUtterance& phrase : phrases)
        out << phrase.text;
    return out;
}

TEST(PocketSphinxPhrasesTest, PhrasesEndAtPausesAndBeforeTheyGrowTooLong)
{
    const QString longWords = QString("abcdefghi ").repeated(12);
    struct Case {
        const char* name;
        std::vector<PocketSphinxWord> words;
        QStringList expected;
    };
    // The pause cases lie 0.05 seconds on either side of the limit, clear of rounding. Eight
    // nine-letter words make 79 characters and a ninth would make 89, so the split falls after
    // eight. Ten one-second words fit and the eleventh starts a new phrase. A single word of 100
    // characters stays whole, as there is nowhere to split it.
    const Case cases[] = {
        {"no words", {}, {}},
        {"one breath", spoken("call me |tomorrow", PocketSphinxPhrases::pauseSeconds - 0.05), {"call me tomorrow"}},
        {"a pause", spoken("call me |tomorrow morning", PocketSphinxPhrases::pauseSeconds + 0.05),
         {"call me", "tomorrow morning"}},
        {"two pauses", spoken("one |two |three", 0.5), {"one", "two", "three"}},
        {"too many characters", spoken(longWords, 0),
         {QString("abcdefghi ").repeated(8).trimmed(), QString("abcdefghi ").repeated(4).trimmed()}},
        {"too long spoken", spoken("a b c d e f g h i j k l", 0, 1.0), {"a b c d e f g h i j", "k l"}},
        {"one word longer than a phrase", spoken(QString(100, 'x'), 0), {QString(100, 'x')}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(PocketSphinxPhrases::split(c.words)), c.expected) << c.name;
}

TEST(PocketSphinxPhrasesTest, APhraseHasTheTimesOfItsFirstAndLastWordAndKeepsItsWords)
{
    // The words run 2.0 to 2.25, 2.25 to 2.5, then after the pause 3.5 to 3.75 and 3.75 to 4.0.
    const std::vector<PocketSphinxWord> words = spoken("call me |tomorrow morning", 1.0, 0.25, 2.0);
    const std::vector<PocketSphinxUtterance> phrases = PocketSphinxPhrases::split(words);
    ASSERT_EQ(phrases.size(), 2u);
    EXPECT_DOUBLE_EQ(phrases[0].start, 2.0);
    EXPECT_DOUBLE_EQ(phrases[0].end, 2.5);
    EXPECT_DOUBLE_EQ(phrases[1].start, 3.5);
    EXPECT_DOUBLE_EQ(phrases[1].end, 4.0);
    ASSERT_EQ(phrases[1].words.size(), 2u);
    // The words inside a phrase keep their leading space, unlike the start of the phrase's text.
    EXPECT_EQ(phrases[1].words[0].word, " tomorrow");
    EXPECT_DOUBLE_EQ(phrases[1].words[1].start, words[3].start);
}

} // namespace
