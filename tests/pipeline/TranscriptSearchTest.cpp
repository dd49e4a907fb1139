/*
 * Checks search and replace over the segments of a transcript, through the job's view model and
 * through the text rule itself. A test stores segments, sets keyword and options, searches, and
 * then reads the hits, the current index or the rewritten texts. Setting the keyword schedules a
 * search for a later turn of the event loop, while searchSegments fills the hits at once, so most
 * tests call it directly. Text and translation take part in search and replacement; the original
 * text does not.
 */
#include "PipelineFixture.h"

#include "model/TranscribeSegment.h"
#include "pipeline/TranscriptSearch.h"


namespace {

// The three texts of one segment. A missing translation is nullopt, while an empty original means
// that the segment's original text is not set at all.
struct SegmentText {
    QString text;
    std::optional<QString> translated;
    QString original;
};

class TranscriptSearchTest : public PipelineFixture {
protected:
    // A job whose segments are stored with the given texts, positions in list order.
    TranscribeJobVM& jobWith(const QList<SegmentText>& texts)
    {
        TranscribeJob* job = addJob("Talk", home.path() + "/talk.mp3", JobStatus::completed);
        qint64 position = 0;
        for (const SegmentText& text : texts) {
            // Numbers follow the list index: the third text gets 2 and 3 as its two float values
            // and 2 as its position.
            auto* segment = new TranscribeSegment(text.text, job, float(position), float(position + 1), 1, position);
            segment->setTranslatedText(text.translated);
            if (!text.original.isEmpty())
                segment->setOriginalText(text.original);
            ++position;
        }
        // The result of save() converts to true on an error, so false is the good outcome.
        EXPECT_FALSE(context->save());
        return jobVM(job);
    }

    // Turns segment ids, which differ between runs, into list indexes that a table can name. A hit
    // in the translation looks like one in the text, since only segment and start are kept. An
    // unknown id would give an index equal to the number of segments.
    static QList<std::pair<int, qsizetype>> hits(TranscribeJobVM& viewModel)
    {
        QList<TranscribeSegment*> ordered = viewModel.transcribeJob()->orderedSegments();
        QList<std::pair<int, qsizetype>> found;
        for (const SegmentMatch& match : viewModel.matches()) {
            const auto segment = std::find_if(ordered.cbegin(), ordered.cend(),
                                              [&](const TranscribeSegment* s) { return s->id() == match.segmentID; });
            found.append({int(segment - ordered.cbegin()), match.start});
        }
        return found;
    }
};

} // namespace

TEST_F(TranscriptSearchTest, FindsTheHitsOfTheRuleTextBeforeTranslation)
{
    struct Case {
        const char* keyword;
        bool wholeWords;
        bool matchCase;
        QList<std::pair<int, qsizetype>> expected; // segment index and start of each hit
    };
    // In "The theme, the end" the letters "the" start at 0, 4 and 11, and in "the other" at 0 and
    // 5; whole words drop 4 and 5. The originals contain the word too but add no hit. In the third
    // segment "café" is found at 0 and 5 but not at 10, because case may differ and the accent may
    // not.
    TranscribeJobVM& viewModel = jobWith({{"The theme, the end", QString("the other"), "the original"},
                                          {"nothing here", std::nullopt, "The"},
                                          {"Café CAFÉ cafe", std::nullopt, ""}});
    ASSERT_TRUE(viewModel.searchWholeWords()) << "whole words is the default";
    ASSERT_FALSE(viewModel.searchMatchCase());
    const Case cases[] = {
        {"the", true, false, {{0, 0}, {0, 11}, {0, 0}}},
        {"the", false, false, {{0, 0}, {0, 4}, {0, 11}, {0, 0}, {0, 5}}},
        {"The", true, true, {{0, 0}}},
        {"the", false, true, {{0, 4}, {0, 11}, {0, 0}, {0, 5}}},
        {"THE END", true, false, {{0, 11}}},
        {"café", true, false, {{2, 0}, {2, 5}}},
        {"xyz", true, false, {}},
        {"he", true, false, {}},
        {"aa", false, false, {}},
    };
    for (const Case& c : cases) {
        viewModel.setSearchKeyword(c.keyword);
        viewModel.setSearchWholeWords(c.wholeWords);
        viewModel.setSearchMatchCase(c.matchCase);
        // Searches at once with all three settings in place, so the result does not depend on the
        // search that setting the keyword left for later.
        viewModel.searchSegments();
        EXPECT_EQ(hits(viewModel), c.expected) << c.keyword << " whole " << c.wholeWords << " case " << c.matchCase;
        EXPECT_EQ(viewModel.totalMatches(), c.expected.size()) << c.keyword;
    }
}

// A word deleted by an empty replacement takes one space along, so no double space or stray edge is left.
TEST(TranscriptSearchReplaced, ADeletedWordClosesItsSpace)
{
    struct Case {
        QString text;
        QString keyword;
        QString expected;
    };
    // "a the b" has a space on both sides of the word and one goes with it, giving "a b". "a  the
    // b" has three spaces around it and keeps two. "the,cat" has none to take, and in "weather
    // the" the letters inside the longer word stay because whole words are matched.
    const Case cases[] = {
        {"the cat", "the", "cat"},
        {"a the b", "the", "a b"},
        {"a b the", "the", "a b"},
        {"a b the.", "the", "a b."},
        {"the the cat", "the", "cat"},
        {"a  the b", "the", "a  b"},
        {"weather the", "the", "weather"},
        {"the,cat", "the", ",cat"},
        {"the", "the", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptSearch::replaced(c.text, {c.keyword}, ""), c.expected) << c.text.toStdString();
    EXPECT_EQ(TranscriptSearch::replaced("the weather", {"the"}, "a"), "a weather") << "a replacement keeps spaces";
}

TEST_F(TranscriptSearchTest, SettingTheKeywordSearchesOnEveryAssignment)
{
    TranscribeJobVM& viewModel = jobWith({{"one two one", {}, ""}});
    viewModel.setSearchKeyword("one");
    EXPECT_EQ(viewModel.totalMatches(), 0); // the search runs on a later turn of the event loop
    ASSERT_TRUE(waitUntil([&] { return viewModel.totalMatches() == 2; }));

    viewModel.transcribeJob()->orderedSegments().first()->setText("one");
    // The same keyword again, after the text has changed: the count can drop from 2 to 1 only if
    // an equal value still starts a search.
    viewModel.setSearchKeyword("one");
    EXPECT_TRUE(waitUntil([&] { return viewModel.totalMatches() == 1; }));
}

TEST_F(TranscriptSearchTest, CurrentHitMovesAndWrapsAndSurvivesNewSearchesWhileValid)
{
    // Three hits in two segments: index 0 is in the first segment, 1 and 2 are both in the third.
    // That is why several steps below expect segments[2].
    TranscribeJobVM& viewModel = jobWith({{"cat", {}, ""}, {"dog", {}, ""}, {"cat cat", {}, ""}});
    QList<TranscribeSegment*> segments = viewModel.transcribeJob()->orderedSegments();
    viewModel.setSearchKeyword("cat");
    viewModel.searchSegments();
    ASSERT_EQ(viewModel.totalMatches(), 3);
    EXPECT_EQ(viewModel.currentMatchIndex(), 0);

    struct Step {
        const char* name;
        std::function<void()> act;
        qint64 index;
        TranscribeSegment* jumped;
    };
    // The steps build on each other and must keep this order. The index goes 0, 2, 0, 1 and stays
    // 1 when the same search runs again. "dog" has one hit, so 1 is out of range and becomes 0,
    // yet the jumped segment stays segments[2]: moving to a hit sets it, a search alone does not.
    // An empty keyword clears it and leaves index 0, unlike a keyword without hits, which gives
    // -1.
    const Step steps[] = {
        {"previous before the first wraps to the last", [&] { viewModel.previousMatch(); }, 2, segments[2]},
        {"next after the last wraps to the first", [&] { viewModel.nextMatch(); }, 0, segments[0]},
        {"next", [&] { viewModel.nextMatch(); }, 1, segments[2]},
        {"a new search keeps a valid index", [&] { viewModel.searchSegments(); }, 1, segments[2]},
        {"fewer hits reset it to the first", [&] { viewModel.setSearchKeyword("dog"); viewModel.searchSegments(); }, 0,
         segments[2]},
        {"no hits give -1", [&] { viewModel.setSearchKeyword("bird"); viewModel.searchSegments(); }, -1, segments[2]},
        {"next without hits does nothing", [&] { viewModel.nextMatch(); }, -1, segments[2]},
        {"an empty keyword clears the hit", [&] { viewModel.setSearchKeyword(""); viewModel.searchSegments(); }, 0,
         nullptr},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(viewModel.currentMatchIndex(), step.index) << step.name;
        EXPECT_EQ(viewModel.searchCurrentSegment(), step.jumped) << step.name;
    }
    // The index is 0 here although there is no hit, so callers must ask currentMatch and not rely
    // on the index.
    EXPECT_FALSE(viewModel.currentMatch().has_value());
}

TEST_F(TranscriptSearchTest, ReplaceAllRewritesTextAndTranslationButNotTheOriginalAndSaves)
{
    struct Case {
        const char* name;
        const char* keyword;
        const char* replacement;
        QString text;
        QString translated;
        qint64 hitsAfter;
    };
    // Deleting takes a space with the second and third word, so "Hello, HELLO and hello" becomes
    // ", and". In the last case the replacement itself matches when case is ignored, which leaves
    // 3 hits in the text and 1 in the translation, 4 in all.
    const Case cases[] = {
        {"every case", "Hello", "Hi", "Hi, Hi and Hi", "Hi there", 0},
        {"empty replacement deletes", "hello", "", ", and", "there", 0},
        {"same word in other case", "hello", "HeLLo", "HeLLo, HeLLo and HeLLo", "HeLLo there", 4},
    };
    for (const Case& c : cases) {
        TranscribeJobVM& viewModel = jobWith({{"Hello, HELLO and hello", QString("hello there"), "Hello original"}});
        viewModel.setSearchKeyword(c.keyword);
        viewModel.setReplaceText(c.replacement);
        viewModel.searchSegments();
        viewModel.replaceAll();
        EXPECT_EQ(viewModel.totalMatches(), c.hitsAfter) << c.name;

        // A second context on the store file sees what was saved, where the test's own context
        // would also show unsaved changes.
        Result<std::unique_ptr<ModelContext>> reader =
            ModelContext::open(home.dataHome() + "/Quillmark/default.store", secrets);
        ASSERT_TRUE(reader.ok());
        const QString id = viewModel.transcribeJob()->orderedSegments().first()->id();
        for (const TranscribeSegment* stored : reader.value()->fetchAll<TranscribeSegment>().value()) {
            // Segments of the earlier cases are still in the store, so the one of this round is
            // picked by its id.
            if (stored->id() != id)
                continue;
            EXPECT_EQ(stored->text(), c.text) << c.name;
            EXPECT_EQ(stored->translatedText(), c.translated) << c.name;
            EXPECT_EQ(stored->originalText(), "Hello original") << c.name;
        }
    }
}

TEST_F(TranscriptSearchTest, ReplaceWithoutHitsOrKeywordChangesNothing)
{
    TranscribeJobVM& viewModel = jobWith({{"alpha", {}, ""}});
    viewModel.setReplaceText("beta");
    // The first call has no keyword and the second a keyword without hits; both must leave the
    // text alone.
    viewModel.replaceAll();
    viewModel.setSearchKeyword("gamma");
    viewModel.searchSegments();
    viewModel.replaceAll();
    EXPECT_EQ(viewModel.transcribeJob()->orderedSegments().first()->text(), "alpha");
    // jobWith has saved already, so a pending change here could only come from the replacing.
    EXPECT_FALSE(context->hasChanges());
}
