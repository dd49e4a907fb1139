/*
 * Checks the operations offered on a transcript row: merging with a neighbour, deleting after a
 * confirmation, choosing a speaker, playing, marking as favourite and inserting. Each test builds
 * a job from literal rows and passes it to open(), which connects the list model, the actions and
 * the edit session to one view model. The tests then call an action on a segment and look at the
 * job in memory, and where saving matters also at the stored texts or at whether the context still
 * has changes. Actions and session are not connected to each other directly, so an edit that a
 * merge or a delete has to end is seen through the shared view model.
 */
#include "TranscriptTableFixture.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/SegmentActions.h"
#include "ui/jobpage/SegmentEditSession.h"
#include "ui/jobpage/SegmentListModel.h"

#include <QVariantMap>

namespace {

class SegmentActionsTest : public TranscriptTableFixture {
protected:
    // May be called several times in one test: the same model, actions and session are pointed at
    // the new job. The actions receive the model rather than the view model, so the model has to
    // be given its view model as well.
    void open(TranscribeJob* opened)
    {
        job = opened;
        vm = &jobVM(job);
        model.setJobVM(vm);
        actions.setModel(&model);
        session.setJobVM(vm);
    }

    // Looks the order up afresh on each call, so after a merge, delete or insert the same index
    // can mean another segment. Keep the pointer where one segment has to be followed through a
    // change.
    TranscribeSegment* at(int index) { return job->orderedSegments().at(index); }

    static QList<qint64> wordPositions(const TranscribeSegment* segment)
    {
        QList<qint64> positions;
        for (const TranscribeWord* word : segment->orderedWords())
            positions.append(word->position());
        return positions;
    }

    // Null until open() has run, so at() must not be called before it.
    TranscribeJob* job = nullptr;
    TranscribeJobVM* vm = nullptr;
    SegmentListModel model;
    SegmentActions actions;
    SegmentEditSession session;
};

} // namespace

TEST_F(SegmentActionsTest, MergingJoinsTextsAndTranslations)
{
    struct Case {
        SegmentRow earlier;
        SegmentRow later;
        QString text;
        std::optional<QString> translation;
    };
    // The space between the texts is added even when the earlier text is empty, hence " B".
    // Translations are joined with a space only when both rows have one; a single translation is
    // taken over unchanged, and two absent ones stay absent.
    for (const Case& c : {Case{{"A", 0, 1}, {"B", 1, 2}, "A B", std::nullopt},
                          Case{{"", 0, 1}, {"B", 1, 2}, " B", std::nullopt},
                          Case{{"A", 0, 1, {}, "a"}, {"B", 1, 2, {}, "b"}, "A B", "a b"},
                          Case{{"A", 0, 1}, {"B", 1, 2, {}, "b"}, "A B", "b"},
                          Case{{"A", 0, 1, {}, "a"}, {"B", 1, 2}, "A B", "a"}}) {
        open(makeJob({c.earlier, c.later}));
        actions.mergeDown(at(0));
        ASSERT_EQ(job->orderedSegments().size(), 1);
        EXPECT_EQ(at(0)->text(), c.text);
        EXPECT_EQ(at(0)->originalText(), c.text);
        EXPECT_EQ(at(0)->translatedText(), c.translation);
        // Looked up by job id in the store, so this fails if the merge changed only the objects in
        // memory.
        EXPECT_EQ(storedOrder(job->id()), QStringList{c.text}) << "the merge is saved";
    }
}

TEST_F(SegmentActionsTest, MergingSumsDurationsAndNumbersMovedWordsOn)
{
    open(makeJob({{"A", 0, 2, {}, {}, false, 5}, {"B", 3, 6, {}, {}, false, 3}, {"C", 6, 7, {}, {}, false, 2}}));
    // Taken before the merge, because merging B up has to keep A's object and extend it.
    TranscribeSegment* first = at(0);
    actions.mergeUp(at(1));
    // A lasts 2 and B lasts 3, which gives 5. The gap from 2 to 3 counts in the span from 0 to 6
    // but not in the duration.
    EXPECT_EQ(first->duration(), 5.0f);
    EXPECT_EQ(first->end() - first->start(), 6.0f);
    // A has five words at 0 to 4, so B's three must continue at 5, 6 and 7 rather than repeat
    // positions already taken.
    EXPECT_EQ(wordPositions(first), (QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7}));

    open(makeJob({{"A", 0, 1}, {"B", 1, 2, {}, {}, false, 3}}));
    actions.mergeDown(at(0));
    EXPECT_EQ(wordPositions(at(0)), (QList<qint64>{0, 1, 2})) << "without words of its own they start at 0";
}

TEST_F(SegmentActionsTest, MergeIsOfferedOnlyWhereANeighbourExists)
{
    open(makeJob({{"A", 0, 1}, {"B", 1, 2}, {"C", 2, 3}}));
    EXPECT_FALSE(actions.canMergeUp(at(0)));
    EXPECT_TRUE(actions.canMergeDown(at(0)));
    EXPECT_TRUE(actions.canMergeUp(at(2)));
    EXPECT_FALSE(actions.canMergeDown(at(2)));
    // Belongs to no job and so has no neighbours; both questions must be answered with false.
    TranscribeSegment loose("loose");
    EXPECT_FALSE(actions.canMergeUp(&loose));
    EXPECT_FALSE(actions.canMergeDown(&loose));
    // Merging the first row up has no target and must leave all three rows in place.
    actions.mergeUp(at(0));
    EXPECT_EQ(job->orderedSegments().size(), 3);

    open(makeJob({{"only", 0, 1}}));
    EXPECT_FALSE(actions.canMergeUp(at(0)));
    EXPECT_FALSE(actions.canMergeDown(at(0)));
}

TEST_F(SegmentActionsTest, MergingARowBeingEditedKeepsBothTheTypedTextAndTheNeighbours)
{
    open(makeJob({{"A", 0, 1}, {"B", 1, 2}}));
    session.startTextEdit(at(0));
    session.setLocalText("A typed");
    // The typed text is still held by the session at this point. It has to reach the segment
    // before the texts are joined, otherwise the result would be "A B" and the typing would be
    // lost.
    actions.mergeDown(at(0));
    EXPECT_EQ(at(0)->text(), "A typed B");
    EXPECT_EQ(vm->editingSegment(), nullptr);
    EXPECT_FALSE(session.isEditingText());

    open(makeJob({{"A", 0, 1}, {"B", 1, 2}}));
    session.startTextEdit(at(0));
    session.setLocalText("A typed");
    // Here the edited row is not the one passed in but the one above that receives the text, so
    // the edit has to be committed for either side of a merge.
    actions.mergeUp(at(1));
    EXPECT_EQ(at(0)->text(), "A typed B") << "the edited neighbour of the merged row";
}

TEST_F(SegmentActionsTest, DeleteWaitsForTheConfirmationAndEndsAnEditOfTheSegment)
{
    open(makeJob({{"A", 0, 1}, {"B", 1, 2}}));
    // Only remembers the segment; the job keeps both rows until confirmDelete().
    actions.requestDelete(at(1));
    EXPECT_EQ(actions.segmentToDelete(), at(1));
    actions.cancelDelete();
    EXPECT_EQ(actions.segmentToDelete(), nullptr);
    EXPECT_EQ(job->orderedSegments().size(), 2);

    // The row is deleted while its text field is open. The view model must not keep pointing at
    // the removed segment as the one being edited.
    session.startTextEdit(at(1));
    actions.requestDelete(at(1));
    actions.confirmDelete();
    EXPECT_EQ(texts(job->orderedSegments()), QStringList{"A"});
    EXPECT_EQ(vm->editingSegment(), nullptr);
    EXPECT_EQ(actions.segmentToDelete(), nullptr);
    EXPECT_EQ(storedOrder(job->id()), QStringList{"A"});
}

TEST_F(SegmentActionsTest, SpeakerItemsCheckTheSegmentsSpeaker)
{
    open(makeJob({{"A", 0, 1, "Anna"}, {"B", 1, 2, "Ben"}}));
    const QVariantList items = actions.speakerItems(at(1));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toMap().value("name"), "Anna");
    EXPECT_FALSE(items[0].toMap().value("checked").toBool());
    EXPECT_TRUE(items[1].toMap().value("checked").toBool());
    // The speaker is passed as the id string from the menu item, so the item's "id" must be one
    // that assignSpeaker can resolve within the job.
    actions.assignSpeaker(at(1), items[0].toMap().value("id").toString());
    EXPECT_EQ(at(1)->speaker(), speaker(job, "Anna"));
    // No pending changes means that the assignment has already been saved.
    EXPECT_FALSE(onboarding.context->hasChanges());

    open(makeJob({{"A", 0, 1}}));
    EXPECT_TRUE(actions.speakerItems(at(0)).isEmpty()) << "the menu then shows \"No speakers\"";
}

TEST_F(SegmentActionsTest, PlayAsksThePlayerAndFavouriteToggles)
{
    open(makeJob({{"A", 0, 1}}));
    actions.play(at(0));
    // Playing a row is a request left in the view model as the segment to jump to; no player takes
    // part in this test.
    EXPECT_EQ(vm->jumpSegment(), at(0));
    actions.toggleFavorite(at(0));
    EXPECT_TRUE(at(0)->favorite());
    actions.toggleFavorite(at(0));
    EXPECT_FALSE(at(0)->favorite());
    EXPECT_FALSE(onboarding.context->hasChanges());
}

TEST_F(SegmentActionsTest, AnInsertedSegmentStaysAfterItsPredecessorAfterARestart)
{
    for (int after : {0, 1, 2}) {
        // B starts and ends at 1, exactly where A ends, so start times alone cannot be relied on
        // to keep a new row in its place.
        open(makeJob({{"A", 0, 1}, {"B", 1, 1}, {"C", 2, 3}}));
        actions.newSegment(at(after));
        QStringList expected{"A", "B", "C"};
        // With after = 1 the expected order is A, B, the empty new row, C.
        expected.insert(after + 1, "");
        EXPECT_EQ(texts(job->orderedSegments()), expected) << after;
        EXPECT_EQ(storedOrder(job->id()), expected) << "read afresh from the store, after " << after;
        // The job's order is checked right after the insertion, the model's rows only once pending
        // updates have been handled.
        settle();
        EXPECT_EQ(model.rowCount(), 4);
        EXPECT_EQ(model.segmentAt(after + 1)->text(), "");
    }
}
