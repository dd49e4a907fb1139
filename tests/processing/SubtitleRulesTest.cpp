/*
 * Pins down how subtitle cues are measured and judged: reading speed, wrapping into lines, the set
 * of broken rules and the sentences that describe them. Cases are mostly tables of cues with
 * results worked out by hand, each row named in its failure message. The checks take a whole cue
 * list and an index, because the gap rule compares a cue with the one after it; the last cue has
 * no gap to judge.
 */
#include "QtPrinters.h"

#include "processing/SubtitleRules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Rule = SubtitleRuleCheck::Rule;
using Rules = SubtitleRuleCheck::Rules;

SubtitleCue cue(double start, double end, const QString& text)
{
    return SubtitleCue{start, end, text};
}

TEST(SubtitleRules, CharactersPerSecondOfKnownCues)
{
    struct Case {
        const char* name;
        SubtitleCue cue;
        double expected;
    };
    // Characters are counted after white space is trimmed and collapsed: the second text becomes
    // "two lines here", 14 characters over 2 s, so 7. In the fourth, "ok " and one surrogate pair
    // count as 4, and over 0.5 s that gives 8.
    const Case cases[] = {
        {"17 characters in one second", cue(10, 11, "seventeen letters"), 17},
        {"white space runs count once, ends not at all", cue(0, 2, "  two\n\nlines\t here "), 7},
        {"a combining accent is part of its letter", cue(0, 1, QStringLiteral("cafe\u0301")), 4},
        {"a character outside the basic plane counts once", cue(0, 0.5, QStringLiteral("ok \U0001F600")), 8},
        {"no text reads at no speed", cue(0, 0, "  "), 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SubtitleRuleCheck::charactersPerSecond(c.cue), c.expected) << c.name;
    // Text shown for zero seconds is infinitely fast, whereas the blank cue above must give 0 and
    // not the NaN of 0 / 0.
    EXPECT_TRUE(std::isinf(SubtitleRuleCheck::charactersPerSecond(cue(3, 3, "text at no length"))));
}

TEST(SubtitleRules, WrapsWordsIntoLines)
{
    // "the quick" has 9 characters; adding "brown" would make 15, over the limit of 10, so a new
    // line starts.
    EXPECT_EQ(SubtitleRuleCheck::lines("the quick brown fox jumps", 10), (QStringList{"the quick", "brown fox", "jumps"}));
    // Line breaks already in the text count as spaces and are not kept.
    EXPECT_EQ(SubtitleRuleCheck::lines("one  two\nthree", 42), QStringList{"one two three"});
    // A word longer than the limit gets a line of its own; it is neither split nor dropped.
    EXPECT_EQ(SubtitleRuleCheck::lines("a extraordinarily b", 5), (QStringList{"a", "extraordinarily", "b"}));
}

TEST(SubtitleRules, FlagsTheCuesThatBreakARule)
{
    const SubtitleRules rules;
    const QString fortyTwo(42, u'x');
    // Two of these words with a space make 61 characters, over 42, so each takes its own line. All
    // 92 characters over 6.9 s stay near 13 a second, which leaves the line count as the only
    // broken rule.
    const QString threeLines = QString(30, u'x') + " " + QString(30, u'y') + " " + QString(30, u'z');
    struct Case {
        const char* name;
        QList<SubtitleCue> cues;
        Rules expected;
    };
    // A value equal to its limit passes. Two words of 42 characters fill two lines, and their 85
    // characters over 5 s are exactly 17 a second.
    const Case cases[] = {
        {"within every rule", {cue(0, 3, "A readable cue."), cue(3.08, 5, "Next.")}, Rule::none},
        {"exactly 17 characters a second", {cue(0, 1, "seventeen letters")}, Rule::none},
        {"18 characters a second", {cue(0, 1, "eighteen letters!!")}, Rule::readingSpeed},
        {"a line of 42 characters", {cue(0, 5, fortyTwo)}, Rule::none},
        {"a word of 43 characters", {cue(0, 5, fortyTwo + "x")}, Rule::lineLength},
        {"three lines of text (two of 42 fit)", {cue(0, 5, fortyTwo + " " + fortyTwo)}, Rule::none},
        {"three lines of text", {cue(0, 6.9, threeLines)}, Rule::lineCount},
        {"0.8 s is long enough", {cue(0, 0.8, "Yes.")}, Rule::none},
        {"shorter than 0.8 s", {cue(0, 0.5, "No.")}, Rule::tooShort},
        {"longer than 7 s", {cue(0, 7.5, "A slow cue.")}, Rule::tooLong},
        {"a gap of 50 ms", {cue(0, 2, "First."), cue(2.05, 4, "Second.")}, Rule::gap},
        {"overlapping the next", {cue(0, 2, "First."), cue(1.5, 4, "Second.")}, Rule::gap},
        {"fast and short", {cue(0, 0.5, "Far too many words.")}, Rules(Rule::readingSpeed) | Rule::tooShort},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubtitleRuleCheck::breaks(c.cues, 0, rules), c.expected) << c.name;
}

TEST(SubtitleRules, TheLimitsAreTheCallersOwn)
{
    SubtitleRules rules;
    rules.maxLineLength = 10;
    rules.maxLines = 1;
    rules.maxCharactersPerSecond = 5;
    const QList<SubtitleCue> cues{cue(0, 1, "two words")};
    EXPECT_EQ(SubtitleRuleCheck::breaks(cues, 0, rules), Rule::readingSpeed);
    // Now "two words" wraps into two lines, one more than maxLines, while "words" just fits in 5,
    // so lineLength stays unset.
    rules.maxLineLength = 5;
    EXPECT_EQ(SubtitleRuleCheck::breaks(cues, 0, rules), Rules(Rule::readingSpeed) | Rule::lineCount);
}

TEST(SubtitleRules, NamesEachBrokenRuleWithItsFigures)
{
    const QList<SubtitleCue> cues{cue(0, 0.5, "Far too many words."), cue(0.52, 2, "Next.")};
    // The sentences come in a fixed order. The first figure is 19 characters over 0.5 s, and the
    // gap is 0.52 - 0.5.
    EXPECT_EQ(SubtitleRuleCheck::describe(cues, 0, SubtitleRules{}),
              (QStringList{"Reading speed: 38.0 characters a second, more than 17.",
                           "Duration: 0.50 s, shorter than 0.80 s.",
                           "Gap: 0.02 s to the next cue, less than 0.08 s."}));
    EXPECT_TRUE(SubtitleRuleCheck::describe(cues, 1, SubtitleRules{}).isEmpty());
}

} // namespace
