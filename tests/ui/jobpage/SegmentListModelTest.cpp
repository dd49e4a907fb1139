/*
 * Checks the list model behind the transcript table: which segments it lists, what its roles
 * return, and when it asks the view to scroll. Changes are made on the job, its segments, its
 * speakers or the view model, and the model is expected to follow them without being told
 * directly. It catches up later than the change itself, so the tests call settle() before they
 * look at rows or count signals. Signal spies are created after setJobVM(), which keeps anything
 * emitted while attaching out of the counts.
 */
#include "TranscriptTableFixture.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/SegmentListModel.h"

#include <QSignalSpy>

namespace {

class SegmentListModelTest : public TranscriptTableFixture {
protected:
    // Reads the rows through the model, so the result shows filtering and can be shorter than the
    // job's own list.
    static QStringList listed(const SegmentListModel& model)
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row)
            result.append(model.segmentAt(row)->text());
        return result;
    }

    static QString tint(const SegmentListModel& model, int row)
    {
        return model.data(model.index(row), SegmentListModel::RowTintRole).toString();
    }

    // A: Anna, B: no speaker, C: Ben (favourite), D: Anna (favourite).
    TranscribeJob* fourSpeakersJob()
    {
        return makeJob({{"A", 0, 1, "Anna"}, {"B", 1, 2}, {"C", 2, 3, "Ben", {}, true}, {"D", 3, 4, "Anna", {}, true}});
    }
};

} // namespace

TEST_F(SegmentListModelTest, ListsFavouritesOnlyOrEverythingButHiddenSpeakers)
{
    struct Case {
        bool favouritesOnly;
        std::optional<bool> annaShown;
        QStringList expected;
    };
    // A speaker without a display setting counts as shown. Hiding Anna removes A and D but leaves
    // B, which has no speaker. With favourites only, the speaker setting no longer matters: D
    // stays although Anna is hidden.
    for (const Case& c : {Case{false, std::nullopt, {"A", "B", "C", "D"}}, Case{false, true, {"A", "B", "C", "D"}},
                          Case{false, false, {"B", "C"}}, Case{true, std::nullopt, {"C", "D"}},
                          Case{true, false, {"C", "D"}}}) {
        TranscribeJob* job = fourSpeakersJob();
        // Both filters are set before the model sees the job, so this covers the first listing;
        // later changes are a separate test.
        speaker(job, "Anna")->setDisplay(c.annaShown);
        job->setShowFavOnly(c.favouritesOnly);
        SegmentListModel model;
        model.setJobVM(&jobVM(job));
        EXPECT_EQ(listed(model), c.expected) << c.favouritesOnly << " " << c.annaShown.value_or(true);
    }
}

TEST_F(SegmentListModelTest, FollowsFilterChangesWithoutResettingTheRows)
{
    TranscribeJob* job = fourSpeakersJob();
    SegmentListModel model;
    model.setJobVM(&jobVM(job));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    speaker(job, "Anna")->setDisplay(false);
    settle();
    EXPECT_EQ(listed(model), (QStringList{"B", "C"}));
    job->setShowFavOnly(true);
    settle();
    EXPECT_EQ(listed(model), (QStringList{"C", "D"}));
    // The index counts in the job's order, not in the filtered rows: C is segment 2 of the job but
    // row 0 of the model here.
    job->orderedSegments().at(2)->setFavorite(false);
    settle();
    EXPECT_EQ(listed(model), (QStringList{"D"}));
    job->orderedSegments().at(3)->setFavorite(false);
    settle();
    EXPECT_EQ(model.rowCount(), 0) << "the table shows its empty state";
    // The rows must go through finer changes than a reset, which would make a view drop its state
    // such as selection and scroll position.
    EXPECT_EQ(resets.size(), 0);
}

TEST_F(SegmentListModelTest, RowColourPrefersPlayingThenEditingThenFavourite)
{
    TranscribeJob* job = makeJob({{"plain", 0, 1}, {"favourite", 1, 2, {}, {}, true}});
    TranscribeJobVM& vm = jobVM(job);
    SegmentListModel model;
    model.setJobVM(&vm);
    TranscribeSegment* plain = model.segmentAt(0);
    TranscribeSegment* favourite = model.segmentAt(1);
    struct Case {
        TranscribeSegment* current;
        TranscribeSegment* editing;
        QString plainTint;
        QString favouriteTint;
    };
    // When several states apply, the strongest wins: a favourite that is both playing and edited
    // is "current", one that is only edited is "editing". Every case sets both pointers, so
    // nothing carries over from the case before.
    for (const Case& c : {Case{nullptr, nullptr, "none", "favorite"}, Case{nullptr, plain, "editing", "favorite"},
                          Case{plain, plain, "current", "favorite"}, Case{nullptr, favourite, "none", "editing"},
                          Case{favourite, favourite, "none", "current"}, Case{favourite, nullptr, "none", "current"}}) {
        vm.setCurrentSegment(c.current);
        vm.setEditingSegment(c.editing);
        settle();
        EXPECT_EQ(tint(model, 0), c.plainTint);
        EXPECT_EQ(tint(model, 1), c.favouriteTint);
        EXPECT_EQ(model.data(model.index(0), SegmentListModel::IsCurrentRole).toBool(), c.current == plain);
    }
}

TEST_F(SegmentListModelTest, ATypedEditRefreshesItsRowOnly)
{
    TranscribeJob* job = makeJob({{"one", 0, 1}, {"two", 1, 2}, {"three", 2, 3}});
    SegmentListModel model;
    model.setJobVM(&jobVM(job));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy refreshed(&model, &QAbstractItemModel::dataChanged);
    // Changes the segment itself, without an edit session, so the model has to notice the change
    // on its own.
    model.segmentAt(1)->setText("two, edited");
    ASSERT_FALSE(onboarding.context->save());
    settle();
    // Counts cannot be negative, so a sum of 0 means that none of the three signals was emitted.
    EXPECT_EQ(resets.size() + inserted.size() + removed.size(), 0);
    ASSERT_EQ(refreshed.size(), 1);
    // The first two arguments of dataChanged are the top left and bottom right index; both on row
    // 1 means that no other row is redrawn.
    EXPECT_EQ(refreshed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(refreshed[0][1].toModelIndex().row(), 1);
    EXPECT_EQ(model.data(model.index(1), SegmentListModel::TextRole).toString(), "two, edited");
}

TEST_F(SegmentListModelTest, TimeLabelsAndControlWidthsFollowTheJob)
{
    TranscribeJob* job = makeJob({{"short", 5.25f, 7.8f}, {"long", 3723, 3724}});
    SegmentListModel model;
    model.setJobVM(&jobVM(job));
    // Times are cut, not rounded: 7.8 shows as 00:07. Hours appear only where needed, so 3723
    // seconds, which is 3600 + 120 + 3, becomes 01:02:03 while the short row stays without them.
    EXPECT_EQ(model.data(model.index(0), SegmentListModel::TimeLabelRole).toString(), "00:05 - 00:07");
    EXPECT_EQ(model.data(model.index(1), SegmentListModel::TimeLabelRole).toString(), "01:02:03 - 01:02:04");
    EXPECT_EQ(model.timeControlWidth(), 130);
    EXPECT_EQ(model.speakerControlWidth(), 60);
    EXPECT_EQ(model.data(model.index(0), SegmentListModel::SpeakerNameRole).toString(), "Speaker");
    job->setShowMilliseconds(true);
    job->appendSpeaker(new SegmentSpeaker("Anna", 0, "#FF0000"));
    settle();
    EXPECT_EQ(model.data(model.index(0), SegmentListModel::TimeLabelRole).toString(), "00:05.25 - 00:07.80");
    EXPECT_EQ(model.timeControlWidth(), 180);
    // The speaker column widens although neither row has been given a speaker; it is enough that
    // the job now has one.
    EXPECT_EQ(model.speakerControlWidth(), 100);
}

TEST_F(SegmentListModelTest, PlaybackScrollsOnlyOutsideTheBandAndNotWhileRunning)
{
    // With a height of 1500 the band runs from 100 to 1400, and both edges belong to it. One step
    // outside, at 99 or 1401, asks for a scroll.
    EXPECT_FALSE(SegmentListModel::needsFollowScroll(true, 100, 1500)) << "on the 1/15 line";
    EXPECT_TRUE(SegmentListModel::needsFollowScroll(true, 99, 1500));
    EXPECT_FALSE(SegmentListModel::needsFollowScroll(true, 1400, 1500)) << "on the 14/15 line";
    EXPECT_TRUE(SegmentListModel::needsFollowScroll(true, 1401, 1500));
    // 700 would lie well inside the band, so it is the first argument that decides here.
    EXPECT_TRUE(SegmentListModel::needsFollowScroll(false, 700, 1500)) << "a row not laid out is far away";

    struct Case {
        JobStatus status;
        bool subtitles;
        bool autoScroll;
        bool scrolls;
    };
    // The first case meets all conditions: not running, subtitles shown and automatic scrolling
    // on. Each of the others breaks exactly one and must stay silent.
    for (const Case& c : {Case{JobStatus::completed, true, true, true}, Case{JobStatus::running, true, true, false},
                          Case{JobStatus::completed, false, true, false},
                          Case{JobStatus::completed, true, false, false}}) {
        TranscribeJob* job = makeJob({{"one", 0, 1}, {"two", 1, 2}}, c.status);
        job->setShowVideoSubtitle(c.subtitles);
        job->setAutoScroll(c.autoScroll);
        TranscribeJobVM& vm = jobVM(job);
        SegmentListModel model;
        model.setJobVM(&vm);
        QSignalSpy scrolls(&model, &SegmentListModel::scrollRequested);
        vm.setCurrentSegment(model.segmentAt(1));
        settle();
        ASSERT_EQ(scrolls.size(), c.scrolls ? 1 : 0) << int(c.status) << c.subtitles << c.autoScroll;
        if (c.scrolls) {
            // The signal carries the row, whether to align to the bottom, and whether to scroll
            // only when the row lies outside the band.
            EXPECT_EQ(scrolls[0][0].toInt(), 1);
            EXPECT_FALSE(scrolls[0][1].toBool()) << "to the centre";
            EXPECT_TRUE(scrolls[0][2].toBool()) << "only outside the band";
        }
    }
}

TEST_F(SegmentListModelTest, ARunningTranscriptionFollowsItsNewestSegment)
{
    TranscribeJob* job = makeJob({{"one", 0, 1}}, JobStatus::running);
    job->setShowVideoSubtitle(false);
    SegmentListModel model;
    model.setJobVM(&jobVM(job));
    QSignalSpy scrolls(&model, &SegmentListModel::scrollRequested);
    // Giving the job to the constructor is enough to add the segment; the model has to discover
    // the new row 1 by itself.
    new TranscribeSegment("two", job, 1, 2, 1, 1);
    settle();
    ASSERT_EQ(scrolls.size(), 1);
    EXPECT_EQ(scrolls[0][0].toInt(), 1);
    EXPECT_TRUE(scrolls[0][1].toBool()) << "to the bottom";
}

TEST_F(SegmentListModelTest, BackToCurrentScrollsWhenThereIsOneAndAlwaysResetsTheRequest)
{
    TranscribeJob* job = makeJob({{"one", 0, 1}, {"two", 1, 2}});
    TranscribeJobVM& vm = jobVM(job);
    SegmentListModel model;
    model.setJobVM(&vm);
    QSignalSpy scrolls(&model, &SegmentListModel::scrollRequested);
    // No segment is current yet, so there is nothing to scroll to. The request must be cleared all
    // the same, or it would remain pending.
    vm.setBackToCurrentSegment(true);
    settle();
    EXPECT_EQ(scrolls.size(), 0);
    EXPECT_FALSE(vm.backToCurrentSegment());

    // With subtitles off, a change of the current segment does not scroll by itself, so the single
    // scroll counted below comes from the request.
    job->setShowVideoSubtitle(false);
    vm.setCurrentSegment(model.segmentAt(1));
    vm.setBackToCurrentSegment(true);
    settle();
    ASSERT_EQ(scrolls.size(), 1);
    EXPECT_EQ(scrolls[0][0].toInt(), 1);
    EXPECT_FALSE(vm.backToCurrentSegment());
}

TEST_F(SegmentListModelTest, SteppingThroughHitsScrollsToTheHitsSegment)
{
    TranscribeJob* job = makeJob({{"cat", 0, 1}, {"dog", 1, 2}, {"cat", 2, 3}});
    TranscribeJobVM& vm = jobVM(job);
    SegmentListModel model;
    model.setJobVM(&vm);
    vm.setSearchKeyword("cat");
    settle();
    // Created after the search has settled, so a scroll caused by entering the keyword is not
    // counted.
    QSignalSpy scrolls(&model, &SegmentListModel::scrollRequested);
    vm.nextMatch();
    settle();
    ASSERT_EQ(scrolls.size(), 1);
    // The hits are rows 0 and 2. The search already stands on the first, so the first step leads
    // to row 2.
    EXPECT_EQ(scrolls[0][0].toInt(), 2);
    vm.nextMatch();
    settle();
    ASSERT_EQ(scrolls.size(), 2);
    EXPECT_EQ(scrolls[1][0].toInt(), 0) << "after the last hit comes the first";
}

TEST_F(SegmentListModelTest, AddedRemovedAndMovedSegmentsNeverLeaveAStaleOrder)
{
    TranscribeJob* job = makeJob({{"one", 0, 1}, {"two", 1, 2}, {"three", 2, 3}});
    SegmentListModel model;
    model.setJobVM(&jobVM(job));
    EXPECT_EQ(texts(job->orderedSegments()), (QStringList{"one", "two", "three"}));
    // The order is compared straight after each change, without settle(): the job's list must be
    // right at once, even while the model still has to catch up.
    new TranscribeSegment("zero", job, -1, 0, 1, -1);
    EXPECT_EQ(texts(job->orderedSegments()), (QStringList{"zero", "one", "two", "three"})) << "added";
    // Index 1 is "one", since "zero" now comes before it; position 10 sends it to the end.
    job->orderedSegments().at(1)->setPosition(10);
    EXPECT_EQ(texts(job->orderedSegments()), (QStringList{"zero", "two", "three", "one"})) << "moved";
    onboarding.context->remove(job->orderedSegments().at(1));
    EXPECT_EQ(texts(job->orderedSegments()), (QStringList{"zero", "three", "one"})) << "removed";
    settle();
    EXPECT_EQ(listed(model), (QStringList{"zero", "three", "one"}));
    // Looks the segment up by id: "one" is now last, at index 2.
    EXPECT_EQ(model.orderedIndex(job->orderedSegments().at(2)->id()), 2);
}
