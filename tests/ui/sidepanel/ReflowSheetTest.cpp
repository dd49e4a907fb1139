/*
 * Tests the view model of the reflow sheet against the job's real reflow object. A test builds
 * ReflowSheetVM from services(), edits the mode and limit there, then cancels or confirms. The
 * edits stay in the sheet until confirm hands them to the reflow, so a sheet built later shows
 * what was confirmed. A confirmed reflow may still be running when confirm returns, which is why
 * the tests wait on isProcessing before they read results.
 */
#include "SidePanelFixture.h"

#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "processing/SubtitleReflowVM.h"
#include "ui/sidepanel/ReflowSheetVM.h"

#include <QSignalSpy>

class ReflowSheet : public SidePanelFixture {
protected:
    ReflowSheet() { job->setJobStatus(JobStatus::completed); }

    // One timed word per word of each segment's text.
    void addWords()
    {
        for (TranscribeSegment* segment : segments()) {
            // "Let us begin." starts at 4 s, so its words run 4.0-4.3, 4.3-4.6 and 4.6-4.9, each
            // stored with a leading space.
            const QStringList words = segment->text().split(' ');
            for (qsizetype i = 0; i < words.size(); ++i)
                new TranscribeWord(segment, segment->start() + 0.3f * float(i), segment->start() + 0.3f * float(i + 1),
                                   " " + words[i], 0.9f, i);
        }
    }
    // services() returns a temporary, but its pointer leads to the view model held for the job, so
    // the reference stays good after the statement.
    SubtitleReflowVM& reflow = *services().reflowVM;
};

TEST_F(ReflowSheet, EachModeShowsItsOwnLimitRangeAndHint)
{
    ReflowSheetVM sheet(services());
    EXPECT_EQ(sheet.modeIndex(), 0);
    EXPECT_EQ(sheet.caption(), "Characters per Line");
    EXPECT_EQ(sheet.limit(), 60);
    EXPECT_EQ(sheet.hint(), "Recommended: 40-80 characters for optimal readability");
    sheet.setLimit(500);
    EXPECT_EQ(sheet.limit(), 120);
    sheet.setLimit(3.9);
    // 3.9 falls below the character range and is raised to its lower end, 20.
    EXPECT_EQ(sheet.limit(), 20);
    sheet.setLimit(44.99);
    EXPECT_EQ(sheet.limit(), 44) << "the slider's value is cut, not rounded";

    sheet.setModeIndex(1);
    EXPECT_EQ(sheet.caption(), "Words per Line");
    EXPECT_EQ(sheet.limit(), 10);
    EXPECT_EQ(sheet.sliderFrom(), 3);
    EXPECT_EQ(sheet.sliderTo(), 20);
    EXPECT_EQ(sheet.hint(), "Recommended: 8-12 words for optimal readability");
    sheet.setLimit(20);
    sheet.setModeIndex(0);
    // Each mode keeps its own limit: the 20 words set above leave the 44 characters alone.
    EXPECT_EQ(sheet.limit(), 44);
}

TEST_F(ReflowSheet, CancelChangesNothingAndConfirmCopiesBothLimits)
{
    {
        ReflowSheetVM sheet(services());
        QSignalSpy closed(&sheet, &ReflowSheetVM::closeRequested);
        sheet.setModeIndex(1);
        sheet.setLimit(15);
        sheet.cancel();
        EXPECT_EQ(closed.size(), 1);
    }
    EXPECT_EQ(reflow.mode(), SubtitleReflowVM::ReflowMode::cpl);
    EXPECT_EQ(reflow.maxWPL(), 10);

    ReflowSheetVM sheet(services());
    sheet.setLimit(50);
    sheet.setModeIndex(1);
    // 50 belongs to the character mode and 8 to the word mode; confirm copies both, though only
    // the word mode is selected by then.
    sheet.setLimit(8);
    sheet.confirm();
    ASSERT_TRUE(waitUntil([this] { return !reflow.isProcessing(); }));
    ReflowSheetVM reopened(services());
    EXPECT_EQ(reopened.modeIndex(), 1);
    EXPECT_EQ(reopened.limit(), 8);
    EXPECT_EQ(reopened.maxCPL(), 50);
}

TEST_F(ReflowSheet, AReflowNeverMarksTheJobRunning)
{
    addWords();
    QList<JobStatus> statuses;
    // Records the sequence of distinct statuses, so a brief switch to running would show even if
    // the job were completed again at the end.
    QObject::connect(job, &PersistentRecord::changed, [this, &statuses] {
        if (statuses.isEmpty() || statuses.last() != job->jobStatus())
            statuses.append(job->jobStatus());
    });
    ReflowSheetVM sheet(services());
    sheet.setModeIndex(1);
    sheet.setLimit(3);
    sheet.confirm();
    EXPECT_TRUE(reflow.isProcessing());
    EXPECT_EQ(job->jobStatus(), JobStatus::completed);
    ReflowSheetVM whileRunning(services());
    EXPECT_FALSE(whileRunning.canReflow());
    whileRunning.confirm();
    ASSERT_TRUE(waitUntil([this] { return !reflow.isProcessing(); }));
    EXPECT_TRUE(whileRunning.canReflow());
    EXPECT_EQ(job->jobStatus(), JobStatus::completed);
    EXPECT_FALSE(statuses.contains(JobStatus::running));
    // The texts hold 3 + 4 + 3 + 2 = 12 words, which would just fill four lines if words flowed
    // across segments; the four-word text forces a split when they do not.
    EXPECT_GT(job->segments().size(), 4) << "twelve words at three per line";
}

TEST_F(ReflowSheet, AJobWithoutWordsKeepsItsSegments)
{
    // The list holds pointers, so the comparison below asks for the same objects, not just equal
    // texts.
    const QList<TranscribeSegment*> before = segments();
    ReflowSheetVM sheet(services());
    sheet.confirm();
    ASSERT_TRUE(waitUntil([this] { return !reflow.isProcessing(); }));
    EXPECT_EQ(segments(), before);
    EXPECT_EQ(job->jobStatus(), JobStatus::completed);
}
