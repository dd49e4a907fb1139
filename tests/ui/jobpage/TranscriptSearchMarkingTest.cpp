/*
 * Checks how search hits are marked in transcript text, from the plain marking function up to the
 * view models that use it. The first tests feed strings and rules straight to the marker and the
 * running text builder and compare whole HTML strings. The later ones build a saved job with the
 * fixture, take its view model, and read the result through the running text or the row roles.
 * Searches and model updates arrive through queued calls, so these tests call settle() between
 * changing something and reading what depends on it.
 */
#include "TranscriptTableFixture.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/RunningTextBuilder.h"
#include "ui/jobpage/RunningTextVM.h"
#include "ui/jobpage/SearchMarking.h"
#include "ui/jobpage/SegmentListModel.h"

namespace {

// These strings are compared character for character with the produced HTML, so a change to a
// mark's colour or attribute order has to be made here as well. The 13pt in kStrong is the font
// size passed as the last value to RunningTextBuilder::build below.
const QString kMark = QStringLiteral("<span style=\"background-color:#ffff00;color:#000000\">");
const QString kStrong =
    QStringLiteral("<span style=\"background-color:#ff9f0a;color:#000000;font-weight:bold;font-size:13pt\">");
const QString kEnd = QStringLiteral("</span>");

class TranscriptSearchMarkingTest : public TranscriptTableFixture {};

} // namespace

TEST(SearchMarking, MarksTheHitsOfTheRuleWithoutOverlap)
{
    struct Case {
        QString text;
        SearchRule rule;
        QString html;
    };
    // The first flag limits hits to whole words and the second makes case count. With both off,
    // "the" is also hit inside "theme"; a rule given by its term alone leaves "theme" unmarked but
    // still finds "The".
    const SearchRule inWords{"the", false, false};
    // After a hit the scan goes on behind it: "aaaa" gives hits at 0 and 2, while "aaa" gives one
    // at 0 and leaves the last letter plain. An empty term marks nothing instead of matching
    // everywhere.
    for (const Case& c : {Case{"The theme", inWords, kMark + "The" + kEnd + " " + kMark + "the" + kEnd + "me"},
                          Case{"The theme, weather", {"the"}, kMark + "The" + kEnd + " theme, weather"},
                          Case{"The the", {"the", true, true}, "The " + kMark + "the" + kEnd},
                          Case{"aaaa", {"aa", false, false}, kMark + "aa" + kEnd + kMark + "aa" + kEnd},
                          Case{"aaa", {"aa", false, false}, kMark + "aa" + kEnd + "a"},
                          Case{"The theme", {""}, "The theme"},
                          Case{"Caf\u00e9 cafe", {"CAF\u00c9"}, kMark + "Caf\u00e9" + kEnd + " cafe"}}) {
        EXPECT_EQ(SearchMarking::markedHtml(c.text, c.rule, Qt::black), c.html) << c.text.toStdString();
    }
}

TEST(SearchMarking, EscapesTheTextBeforeMarking)
{
    // The empty term leaves only the escaping to be seen, including the line break that becomes a
    // br element.
    EXPECT_EQ(SearchMarking::markedHtml("a <b>bold</b> & \"q\"\nnext", {""}, Qt::black),
              "a &lt;b&gt;bold&lt;/b&gt; &amp; &quot;q&quot;<br>next");
    EXPECT_EQ(SearchMarking::markedHtml("x<span>y", {"span", false, false}, Qt::black), "x&lt;" + kMark + "span" + kEnd + "&gt;y")
        << "a term that is also markup is marked as text";
    EXPECT_EQ(SearchMarking::markedHtml("R&D and r&d", {"r&d"}, Qt::black),
              kMark + "R&amp;D" + kEnd + " and " + kMark + "r&amp;d" + kEnd)
        << "the hit is found in the text, not in its escaped form";
}

TEST_F(TranscriptSearchMarkingTest, RunningTextShowsTheChosenTextWithTheCurrentHitEmphasised)
{
    TranscribeJob* job = makeJob({{"cat cat", 0, 1, {}, "chat"}, {"dog", 1, 2}, {"a cat", 2, 3, {}, "un chat"}});
    const QList<TranscribeSegment*> ordered = job->orderedSegments();
    // Each segment is followed by one space, the last one too, which is why the expected strings
    // end in a space.
    EXPECT_EQ(RunningTextBuilder::build(ordered, ViewMode::source, {{""}, {}, Qt::black, 13}), "cat cat dog a cat ");
    EXPECT_EQ(RunningTextBuilder::build(ordered, ViewMode::translated, {{""}, {}, Qt::black, 13}), "chat  un chat ")
        << "a segment without translation gives only its space";
    EXPECT_EQ(RunningTextBuilder::build({}, ViewMode::source, {{"cat"}, {}, Qt::black, 13}), "");

    // The match names its segment by id, then offset and length: 4 and 3 cover the second word of
    // "cat cat". The hit at offset 0 of the same segment keeps the ordinary mark.
    const SegmentMatch second{QUuid::createUuid(), ordered[0]->id(), 4, 3};
    EXPECT_EQ(RunningTextBuilder::build(ordered, ViewMode::source, {{"CAT"}, second, Qt::black, 13}),
              kMark + "cat" + kEnd + " " + kStrong + "cat" + kEnd + " dog a " + kMark + "cat" + kEnd + " ");
    // Offset 3 is the space between the two words, so no hit starts there.
    const SegmentMatch shifted{QUuid::createUuid(), ordered[0]->id(), 3, 3};
    EXPECT_EQ(RunningTextBuilder::build(ordered, ViewMode::source, {{"cat"}, shifted, Qt::black, 13}).count(kStrong), 0)
        << "offsets that match no hit emphasise nothing";
}

TEST_F(TranscriptSearchMarkingTest, RunningTextFollowsTheSearchAndTheModeItShares)
{
    TranscribeJob* job = makeJob({{"cat", 0, 1, {}, "chat"}, {"cat", 1, 2}});
    TranscribeJobVM& vm = jobVM(job);
    SegmentListModel model;
    model.setJobVM(&vm);
    RunningTextVM text;
    text.setModel(&model);
    EXPECT_EQ(text.html(), "cat cat ");
    vm.setSearchKeyword("cat");
    settle();
    // The first hit is current once the search has run, so one step puts the emphasis on the
    // second segment.
    vm.nextMatch();
    settle();
    EXPECT_EQ(text.html(), kMark + "cat" + kEnd + " " + kStrong + "cat" + kEnd + " ");
    text.setSelectedMode("Translated");
    settle();
    EXPECT_EQ(vm.selectedMode(), ViewMode::translated);
    // The second segment has no translation and adds only its space. Nothing is marked because
    // "chat" does not contain "cat".
    EXPECT_EQ(text.html(), "chat  ");
    job->orderedSegments().at(1)->setTranslatedText("le chat");
    settle();
    EXPECT_EQ(text.html(), "chat le chat ");
}

TEST_F(TranscriptSearchMarkingTest, RowsMarkHitsInTextsAndTranslations)
{
    TranscribeJob* job = makeJob({{"<cat>", 0, 1, {}, "Cat"}});
    TranscribeJobVM& vm = jobVM(job);
    SegmentListModel model;
    model.setJobVM(&vm);
    // Without a keyword the role still returns escaped HTML, so whatever shows it has to treat it
    // as rich text.
    EXPECT_EQ(model.data(model.index(0), SegmentListModel::MarkedTextRole).toString(), "&lt;cat&gt;");
    vm.setSearchKeyword("cat");
    settle();
    EXPECT_EQ(model.data(model.index(0), SegmentListModel::MarkedTextRole).toString(),
              "&lt;" + kMark + "cat" + kEnd + "&gt;");
    EXPECT_EQ(model.data(model.index(0), SegmentListModel::MarkedTranslationRole).toString(), kMark + "Cat" + kEnd);
}

TEST_F(TranscriptSearchMarkingTest, TheCounterWrapsAndReplaceAllWithNothingDeletesEveryHit)
{
    TranscribeJob* job = makeJob({{"Hello hello", 0, 1, {}, "HELLO there"}, {"say hello", 1, 2}});
    TranscribeJobVM& vm = jobVM(job);
    vm.setSearchKeyword("hello");
    settle();
    // Two hits lie in the first text, one in its translation and one in the second text, so
    // translations count towards the total.
    ASSERT_EQ(vm.totalMatches(), 4);
    vm.previousMatch();
    EXPECT_EQ(vm.currentMatchIndex(), 3) << "before the first comes the last";
    vm.nextMatch();
    EXPECT_EQ(vm.currentMatchIndex(), 0) << "after the last comes the first";

    // The space next to a deleted word goes with it: "HELLO there" becomes "there" and "say hello"
    // becomes "say". The original text keeps its words.
    vm.setReplaceText("");
    vm.replaceAll();
    const QList<TranscribeSegment*> ordered = job->orderedSegments();
    EXPECT_EQ(ordered[0]->text(), "") << "no space is left where every word went";
    EXPECT_EQ(ordered[0]->translatedText(), "there");
    EXPECT_EQ(ordered[0]->originalText(), "Hello hello");
    EXPECT_EQ(ordered[1]->text(), "say");
    EXPECT_EQ(vm.totalMatches(), 0);
    // Nothing in this test saves after the replacement, so finding the new texts in the store
    // shows that replaceAll wrote them itself.
    EXPECT_EQ(storedOrder(job->id()), (QStringList{"", "say"}));
}
