/*
 * Checks how cue timing is repaired under subtitle rules and how the repair is summed up in words.
 * Cues come from cue, without word times, or from timed, with them; fix returns new cues and a
 * summary, and shown turns the cues into strings for comparison. The expected times follow from a
 * gap of 0.08 s between cues, a duration of 0.8 to 7 s and a reading speed of 17 characters a
 * second.
 */
#include "QtPrinters.h"

#include "processing/SubtitleFixTiming.h"

#include <gtest/gtest.h>

namespace {

using Summary = SubtitleFixTiming::Summary;

SubtitleCue cue(double start, double end, const QString& text, int speaker = 0)
{
    return SubtitleCue{start, end, text, speaker};
}

// The words of the text from start on, one every step seconds, each lasting 0.1 s less.
SubtitleCue timed(double start, const QString& text, int speaker = 0, double step = 0.5)
{
    SubtitleCue result{start, start, text, speaker};
    double at = start;
    for (const QString& word : text.split(u' ')) {
        // Words take a leading space. With the default step, seven words from 10 s start at 10.0
        // to 13.0, and the cue ends with the last one at 13.4.
        result.words.append({u' ' + word, at, at + step - 0.1, 0.9f});
        result.end = at + step - 0.1;
        at += step;
    }
    return result;
}

// "start-end text [words]" for each cue.
QStringList shown(const QList<SubtitleCue>& cues)
{
    QStringList lines;
    for (const SubtitleCue& c : cues)
        lines.append(QStringLiteral("%1-%2 %3 [%4]")
                         .arg(c.start, 0, 'f', 3)
                         .arg(c.end, 0, 'f', 3)
                         .arg(c.text)
                         .arg(c.words.size()));
    return lines;
}

// Lines of at most 20 characters, one a cue, keep the texts short; the other rules are the defaults.
SubtitleRules narrow()
{
    SubtitleRules rules;
    // "We went home. Then we ate dinner" has 32 characters and so has to split.
    rules.maxLineLength = 20;
    rules.maxLines = 1;
    return rules;
}

// One cue can go through several repairs. "Yes." is split off at 0.4 s, before the pause, and then
// extended to 0.8 s. "Yes. Right." is joined to 0 to 0.65 s, which is still too short, so it
// counts as merged and as extended.
TEST(SubtitleFixTiming, FixesATableOfCases)
{
    struct Case {
        const char* name;
        QList<SubtitleCue> cues;
        QStringList expected;
        Summary summary;
    };
    // The words still hold "dinner" and lack "back", so they no longer match the text and the
    // split falls back on the segment's times.
    SubtitleCue edited = timed(10, "We went home. Then we ate dinner");
    edited.text = "We went back home. Then we ate";
    edited.end = 13.2;
    const Case cases[] = {
        {"a long cue splits after the sentence's end, at its word times",
         {timed(10, "We went home. Then we ate dinner")},
         {"10.000-11.400 We went home. [3]", "11.500-13.400 Then we ate dinner [4]"},
         {.split = 1}},
        {"without word times the segment's times are shared by characters; the gap is then kept",
         {cue(10, 13.2, "We went home. Then we ate dinner")},
         {"10.000-11.270 We went home. [0]", "11.350-13.200 Then we ate dinner [0]"},
         {.split = 1, .splitBySegmentTimes = 1, .trimmed = 1}},
        {"words that no longer say what the edited text says are not used",
         {edited},
         {"10.000-11.893 We went back home. [0]", "11.973-13.200 Then we ate [0]"},
         {.split = 1, .splitBySegmentTimes = 1, .trimmed = 1}},
        {"a cue longer than 7 s splits at its pause, and the short piece is extended",
         {SubtitleCue{0, 9, "Yes. And then no.", 0,
                      {{" Yes.", 0, 0.4f}, {" And", 8, 8.3}, {" then", 8.3, 8.6}, {" no.", 8.6, 9}}}},
         {"0.000-0.800 Yes. [1]", "8.000-9.000 And then no. [3]"},
         {.split = 1, .extended = 1}},
        {"a short cue that cannot stretch joins the next of its speaker",
         {cue(0, 0.3, "Yes."), cue(0.35, 0.65, "Right."), cue(5, 7, "Later on.")},
         {"0.000-0.800 Yes. Right. [0]", "5.000-7.000 Later on. [0]"},
         {.merged = 1, .extended = 1}},
        {"a short cue that can stretch is extended, not joined",
         {cue(0, 0.3, "Yes."), cue(2, 3, "Right.")},
         {"0.000-0.800 Yes. [0]", "2.000-3.000 Right. [0]"},
         {.extended = 1}},
        {"no join across speakers: the short cue only makes room for the gap",
         {cue(0, 0.3, "Yes.", 0), cue(0.35, 2, "No, I disagree.", 1)},
         {"0.000-0.270 Yes. [0]", "0.350-2.000 No, I disagree. [0]"},
         {.trimmed = 1, .remaining = 1}},
        {"no join that would break the line rule",
         {cue(0, 0.3, "Yes."), cue(0.35, 2, "No, I disagree here.")},
         {"0.000-0.270 Yes. [0]", "0.350-2.000 No, I disagree here. [0]"},
         {.trimmed = 1, .remaining = 1}},
        {"a fast cue is extended up to the gap before the next",
         {cue(0, 0.5, "Too many words."), cue(0.85, 3, "Fine.")},
         {"0.000-0.770 Too many words. [0]", "0.850-3.000 Fine. [0]"},
         {.extended = 1, .remaining = 1}},
        {"a fast cue is extended to its reading time",
         {cue(0, 1, "Far too many words."), cue(4, 5, "Fine.")},
         {"0.000-1.118 Far too many words. [0]", "4.000-5.000 Fine. [0]"},
         {.extended = 1}},
        {"an end too near the next is trimmed",
         {cue(0, 2, "First."), cue(2.03, 4, "Second.")},
         {"0.000-1.950 First. [0]", "2.030-4.000 Second. [0]"},
         {.trimmed = 1}},
        {"an overlap is trimmed",
         {cue(0, 3, "First."), cue(2, 4, "Second.")},
         {"0.000-1.920 First. [0]", "2.000-4.000 Second. [0]"},
         {.trimmed = 1}},
        {"one word held too long is trimmed to 7 s",
         {cue(0, 9, "Hmm.")},
         {"0.000-7.000 Hmm. [0]"},
         {.trimmed = 1}},
        {"cues out of order are taken in order of their starts",
         {cue(4, 5, "Second."), cue(0, 2, "First.")},
         {"0.000-2.000 First. [0]", "4.000-5.000 Second. [0]"},
         {}},
        {"cues within the rules stay as they are", {cue(0, 2, "Fine."), cue(2.08, 4, "Also fine.")},
         {"0.000-2.000 Fine. [0]", "2.080-4.000 Also fine. [0]"}, {}},
        {"no cues", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const SubtitleFixTiming::Result result = SubtitleFixTiming::fix(c.cues, narrow());
        EXPECT_EQ(shown(result.cues), c.expected) << c.name;
        // Counters that a case does not name are 0, so this also shows that no other repair was
        // counted.
        EXPECT_EQ(result.summary, c.summary) << c.name << ": " << result.summary.text().toStdString();
    }
}

TEST(SubtitleFixTiming, DefaultRulesSplitACueOfThreeLines)
{
    const QString text = "This sentence is long enough for a line, and here is some more of it. "
                         "A second one follows it here.";
    // With words every 0.3 s the first 15 end at 4.2 + 0.2 = 4.4 and the rest start at 4.5. The
    // second sentence has 29 characters, which need 29 / 17 = 1.706 s, so its end moves from 6.2
    // to 6.206.
    const SubtitleFixTiming::Result result = SubtitleFixTiming::fix({timed(0, text, 0, 0.3)}, SubtitleRules{});
    EXPECT_EQ(shown(result.cues),
              (QStringList{"0.000-4.400 This sentence is long enough for a line, and here is some more of it. [15]",
                           "4.500-6.206 A second one follows it here. [6]"}));
}

TEST(SubtitleFixTiming, ASplitKeepsTheTranslationAndSourceOnceAndTheStarOnEveryPiece)
{
    SubtitleCue long_ = timed(0, "We went home. Then we ate dinner", 3);
    long_.translation = "Wir gingen heim. Dann aßen wir.";
    long_.favorite = true;
    long_.source = 7;
    const QList<SubtitleCue> cues = SubtitleFixTiming::fix({long_}, narrow()).cues;
    ASSERT_EQ(cues.size(), 2);
    // The whole translation goes to the first piece; on both it would appear twice.
    EXPECT_EQ(cues[0].translation, long_.translation);
    EXPECT_FALSE(cues[1].translation.has_value());
    EXPECT_EQ(cues[0].source, 7);
    // -1 marks a piece without a source of its own, so source 7 appears once.
    EXPECT_EQ(cues[1].source, -1);
    for (const SubtitleCue& piece : cues) {
        EXPECT_TRUE(piece.favorite);
        EXPECT_EQ(piece.speaker, 3);
    }
}

TEST(SubtitleFixTiming, AJoinKeepsBothTranslationsAndTheFirstSource)
{
    // The cue is too short and the next starts 0.05 s after it, so it cannot be stretched and has
    // to join.
    SubtitleCue yes = cue(0, 0.3, "Yes.");
    yes.translation = "Ja.";
    yes.source = 0;
    SubtitleCue right = cue(0.35, 0.65, "Right.");
    right.translation = "Gut.";
    right.source = 1;
    const QList<SubtitleCue> cues = SubtitleFixTiming::fix({yes, right}, narrow()).cues;
    ASSERT_EQ(cues.size(), 1);
    EXPECT_EQ(cues[0].translation, QString("Ja. Gut."));
    EXPECT_EQ(cues[0].source, 0);
}

TEST(SubtitleFixTiming, TheSummarySaysWhatChanged)
{
    struct Case {
        Summary summary;
        QString expected;
    };
    // A zero counter leaves out its part of the sentence, and singular or plural is chosen per
    // counter. splitBySegmentTimes counts cues that are already in split, so 2 with 1 means two
    // splits in all. "Every cue meets the rules" needs remaining to be 0.
    const Case cases[] = {
        {{}, "Nothing changed. Every cue meets the rules."},
        {{.remaining = 1}, "Nothing changed. 1 cue still breaks a rule."},
        {{.split = 2, .splitBySegmentTimes = 1, .merged = 1, .extended = 3, .trimmed = 1},
         "Split 2 cues, joined 1 short cue to a neighbour, extended 3 ends and trimmed 1 end. 1 cue had no word "
         "times and was split by segment times. Every cue meets the rules."},
        {{.split = 2, .splitBySegmentTimes = 2, .remaining = 3},
         "Split 2 cues. 2 cues had no word times and were split by segment times. 3 cues still break a rule."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.summary.text(), c.expected);
}

} // namespace
