// The job's undo history over the transcript table's editors: each kind of change is one step that
// undoes and redoes exactly, as a second connection reads the store file back.
#include "HistoryStepCheck.h"
#include "StoredTranscript.h"
#include "TranscriptTableFixture.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/TranslationVM.h"
#include "ui/jobpage/SegmentActions.h"
#include "ui/jobpage/SegmentEditSession.h"
#include "ui/jobpage/SegmentListModel.h"
#include "ui/jobpage/undo/TranscriptHistory.h"

#include <functional>

namespace {

// Holds one job with four segments and the objects that edit it. The selection model, the actions
// and the edit session all work on the same TranscribeJobVM as the history, so a change made
// through one of them can be recorded as a step.
class TranscriptHistoryTest : public TranscriptTableFixture {
protected:
    void SetUp() override
    {
        // The rows differ so that each change has a fitting target: the second is already a
        // favourite, the last has no speaker, only the first two have translations, and there is a
        // gap from 4 to 5 s before the third. The final number is the count of words, so "Thanks
        // for coming." has 3.
        job = makeJob({{"Good morning.", 0, 2, "Ann", "Guten Morgen.", false, 2},
                       {"Thanks for coming.", 2, 4, "Ben", "Danke.", true, 3},
                       {"Let us begin.", 5, 7, "Ann", std::nullopt, false, 2},
                       {"Any questions?", 7, 9, std::nullopt, std::nullopt, false, 0}});
        vm = &jobVM(job);
        model.setJobVM(vm);
        actions.setModel(&model);
        session.setJobVM(vm);
        // Created after the transcript has been filled, so that the history starts empty.
        history = new TranscriptHistory(*vm, {translation(), nullptr});
    }
    // The history is built on *vm, so it is deleted here, before the fixture's members and base
    // are destroyed.
    void TearDown() override { delete history; }

public:
    // The members from here on are public because the StepCase lambdas, which lie outside the
    // class, reach them through a reference to the fixture.
    TranslationVM* translation() { return jobList->getTranslationVM(job); }
    // The index is a place in the present order: after a deletion or merge the same index can name
    // another segment, so ids must be taken beforehand.
    TranscribeSegment* at(int index) { return job->orderedSegments().at(index); }
    QString speakerId(const QString& name) { return speaker(job, name)->id(); }
    // Settles first, so that pending changes are in the store file before it is read back.
    std::vector<std::string> stored()
    {
        settle();
        return storedTranscript(onboarding.context->storePath(), onboarding.home.dataHome() + "/secrets.json",
                                job->id());
    }

    TranscribeJob* job = nullptr;
    TranscribeJobVM* vm = nullptr;
    SegmentListModel model;
    SegmentActions actions;
    SegmentEditSession session;
    TranscriptHistory* history = nullptr;
};

struct StepCase {
    const char* label;
    // What Undo offers afterwards.
    const char* undoText;
    // Takes the fixture as an argument because the table of cases is built before any fixture
    // exists.
    std::function<void(TranscriptHistoryTest&)> change;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const StepCase& step, std::ostream* out)
{
    *out << step.label;
}

class EachChange : public TranscriptHistoryTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(EachChange, IsOneStepThatUndoesAndRedoesWhatTheStoreHolds)
{
    // The store is read through a callback, so the helper can take the transcript's state at each
    // stage and compare what the file holds, not just the objects in memory.
    expectOneUndoableStep(*history, [this] { return stored(); }, [this] { GetParam().change(*this); },
                          GetParam().undoText);
}

const StepCase changes[] = {
    {"text", "Undo Edit Text",
     [](TranscriptHistoryTest& t) {
         // Two changes of the text within one edit must end up as a single step, so typing does
         // not fill the history key by key.
         t.session.startTextEdit(t.at(1));
         t.session.setLocalText("Thanks, everyone,");
         t.session.setLocalText("Thanks, everyone, for coming.");
         t.session.finishText();
     }},
    {"translation", "Undo Edit Translation",
     [](TranscriptHistoryTest& t) {
         t.session.startTranslationEdit(t.at(0));
         t.session.setLocalTranslation("Hallo.");
         t.session.finishTranslation();
     }},
    {"times", "Undo Change Times",
     [](TranscriptHistoryTest& t) {
         // Three changes to two times, closed by endRowEditing, make one step. The start ends at
         // 4.75, inside the gap after the second segment.
         t.session.startTimestampEdit(t.at(2));
         t.session.setLocalStartTime(4.5f);
         t.session.setLocalEndTime(6.5f);
         t.session.setLocalStartTime(4.75f);
         t.session.endRowEditing(t.at(2));
     }},
    {"favourite", "Undo Favorite", [](TranscriptHistoryTest& t) { t.actions.toggleFavorite(t.at(0)); }},
    {"unfavourite", "Undo Unfavorite", [](TranscriptHistoryTest& t) { t.actions.toggleFavorite(t.at(1)); }},
    {"speakerFromMenu", "Undo Assign Speaker",
     [](TranscriptHistoryTest& t) { t.actions.assignSpeaker(t.at(3), t.speakerId("Ben")); }},
    {"speakerFromEditor", "Undo Assign Speaker",
     [](TranscriptHistoryTest& t) {
         t.session.startSpeakerEdit(t.at(0));
         t.session.chooseSpeaker(t.at(0), SegmentEditSession::unassigned);
     }},
    {"newSegment", "Undo New Segment", [](TranscriptHistoryTest& t) { t.actions.newSegment(t.at(1)); }},
    {"delete", "Undo Delete Segment",
     [](TranscriptHistoryTest& t) {
         // requestDelete only asks; the segment goes, and the step is made, with confirmDelete.
         t.actions.requestDelete(t.at(1));
         t.actions.confirmDelete();
     }},
    {"mergeDown", "Undo Merge Segments", [](TranscriptHistoryTest& t) { t.actions.mergeDown(t.at(0)); }},
    {"mergeUp", "Undo Merge Segments", [](TranscriptHistoryTest& t) { t.actions.mergeUp(t.at(2)); }},
};

// The labels become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(TranscriptHistory, EachChange, ::testing::ValuesIn(changes),
                         [](const auto& tested) { return std::string(tested.param.label); });

// The segments come back as the records they were: the same ids in the same order, so a view that names
// a segment by id (the player's current one, an export) finds it again.
TEST_F(TranscriptHistoryTest, UndoneDeletionBringsTheSegmentBackUnderItsIdAndPlace)
{
    // The id is copied first, since at(1) names the next segment once this one is deleted.
    const QString id = at(1)->id();
    actions.requestDelete(at(1));
    actions.confirmDelete();
    settle();
    history->undo();
    ASSERT_EQ(job->orderedSegments().size(), 4);
    EXPECT_EQ(at(1)->id(), id);
    // Reads the order from the store, so a segment put back only in memory would not pass.
    EXPECT_EQ(storedOrder(job->id()),
              QStringList({"Good morning.", "Thanks for coming.", "Let us begin.", "Any questions?"}));
    // The three words belonging to the segment must return with it, not just its text.
    EXPECT_EQ(at(1)->words().size(), 3);
}

// Undo while a text is being typed keeps what was typed as a step, and takes back that step.
TEST_F(TranscriptHistoryTest, UndoWithAnOpenEditorCommitsTheTypingFirstAndUndoesIt)
{
    // An earlier step is made on purpose: if undo overlooked the open editor, it would take back
    // this favourite instead of the typing.
    actions.toggleFavorite(at(3));
    session.startTextEdit(at(0));
    session.setLocalText("Good evening.");
    history->undo();
    EXPECT_FALSE(session.isEditingText());
    EXPECT_EQ(at(0)->text(), "Good morning.");
    EXPECT_TRUE(at(3)->favorite());
    // The typed text had become a proper step, so redo can bring it back.
    history->redo();
    EXPECT_EQ(at(0)->text(), "Good evening.");
}

TEST_F(TranscriptHistoryTest, AnEditThatChangesNothingIsNoStep)
{
    session.startTextEdit(at(0));
    // The editor is opened and closed without a change, so committing it must leave the history
    // empty.
    session.finishText();
    EXPECT_FALSE(history->canUndo());
    EXPECT_EQ(history->undoText(), "Undo");
    EXPECT_EQ(history->undoReason(), "Nothing to undo.");
    EXPECT_EQ(history->redoReason(), "Nothing to redo.");
}

TEST_F(TranscriptHistoryTest, ANewStepDropsWhatWasUndone)
{
    actions.toggleFavorite(at(0));
    history->undo();
    ASSERT_TRUE(history->canRedo());
    // The undone step on the first segment cannot be redone after this, because a new step on the
    // third has taken its place.
    actions.toggleFavorite(at(2));
    EXPECT_FALSE(history->canRedo());
    EXPECT_EQ(history->undoText(), "Undo Favorite");
}

// A run rewrites the transcript behind the history's back, so its start clears the history and says so.
TEST_F(TranscriptHistoryTest, StartingARunClearsTheHistoryWithTheReason)
{
    // Pairs a way to start a run with the reason that Undo must then give.
    struct Run {
        std::function<void()> start;
        const char* reason;
    };
    const Run runs[] = {
        {[this] { job->setJobStatus(JobStatus::running); },
         "Nothing to undo: the history was cleared when the transcription started."},
        {[this] { translation()->setIsTranslating(true); },
         "Nothing to undo: the history was cleared when the translation started."},
    };
    for (const Run& run : runs) {
        // Each round first makes a step, so that there is something to clear. The second round
        // does so with the job still marked as running.
        actions.toggleFavorite(at(0));
        ASSERT_TRUE(history->canUndo());
        run.start();
        EXPECT_FALSE(history->canUndo());
        EXPECT_EQ(history->undoReason(), run.reason);
    }
    // A new step makes undo possible again, and the old reason must vanish with it.
    actions.toggleFavorite(at(0));
    EXPECT_EQ(history->undoReason(), "");
}

// Matches are found again after an undo, so the counter and the marks follow the restored text.
TEST_F(TranscriptHistoryTest, SearchMatchesFollowAnUndo)
{
    vm->setSearchKeyword("morning");
    settle();
    ASSERT_EQ(vm->totalMatches(), 1);
    // The merge joins the first two segments, so the text edit that follows replaces both their
    // texts at once and removes the only "morning".
    actions.mergeDown(at(0));
    settle();
    session.startTextEdit(at(0));
    session.setLocalText("Hello.");
    session.finishText();
    // Searched again by hand to bring the count to 0; after the undo below, no such call is made,
    // and the count must be right all the same.
    vm->searchSegments();
    ASSERT_EQ(vm->totalMatches(), 0);
    history->undo();
    EXPECT_EQ(vm->totalMatches(), 1);
    // The first undo restored the merged text, the second takes back the merge. The match must
    // then name the first segment by its id, among four segments again.
    history->undo();
    EXPECT_EQ(vm->matches().first().segmentID, at(0)->id());
    EXPECT_EQ(job->orderedSegments().size(), 4);
}

} // namespace
