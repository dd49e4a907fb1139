/*
 * Checks the message shown in place of the transcript when no segment is listed, and when that
 * message gives way to rows. The state gets its job, whether a model is selected and how many rows
 * are listed through separate setters, and derives the text and visibility from them. It also
 * follows status changes of its current job until another job or null is set.
 */
#include "TranscriptTableFixture.h"

#include "model/TranscribeJob.h"
#include "ui/jobpage/TranscriptEmptyState.h"

#include <QSignalSpy>

namespace {

class TranscriptEmptyStateTest : public TranscriptTableFixture {};

TEST_F(TranscriptEmptyStateTest, SaysWhyNoSegmentIsListed)
{
    struct Case {
        const char* name;
        JobStatus status;
        std::optional<QString> errorMsg;
        std::vector<SegmentRow> rows;
        const char* expected;
        // Left out by the cases in which no model is selected.
        bool modelSelected = false;
    };
    // The job's own segments matter as well as the listed rows: a completed job without segments
    // heard no speech, while one whose segment is merely not listed falls back to the model hint.
    // A failure reason of blanks alone is treated as no reason, so no colon is left dangling.
    const Case cases[] = {
        {"never transcribed", JobStatus::pending, {}, {}, "Select a model to start transcribing"},
        {"never transcribed, a model chosen", JobStatus::pending, {}, {}, "Press Start to transcribe with the selected model", true},
        {"cancelled", JobStatus::cancelled, {}, {}, "Select a model to start transcribing"},
        {"cancelled, a model chosen", JobStatus::cancelled, {}, {}, "Press Start to transcribe with the selected model", true},
        {"waiting", JobStatus::queued, {}, {}, "Waiting for the jobs before this one to finish", true},
        {"fetching", JobStatus::downloading, {}, {}, "Downloading the video..."},
        {"running", JobStatus::running, {}, {}, "Transcribing... Segments appear here as they are recognised.", true},
        {"failed download", JobStatus::failed, QString("Download failed: HTTP 404"), {},
         "This job failed: Download failed: HTTP 404"},
        {"failed without a reason", JobStatus::failed, QString("  "), {}, "This job failed."},
        {"nothing heard", JobStatus::completed, {}, {}, "No speech was recognised in this recording."},
        {"all filtered out", JobStatus::completed, {}, {{"Hello", 0, 1}}, "Select a model to start transcribing"},
    };
    // The listed count is never set here, so the message is expected in each case, even for the
    // job that has a segment.
    for (const Case& c : cases) {
        TranscribeJob* job = makeJob(c.rows, c.status);
        job->setErrorMsg(c.errorMsg);
        TranscriptEmptyState state;
        state.setJob(job);
        state.setModelSelected(c.modelSelected);
        EXPECT_TRUE(state.shown()) << c.name;
        EXPECT_EQ(state.text().toStdString(), c.expected) << c.name;
    }
}

TEST_F(TranscriptEmptyStateTest, FollowsTheJobAndHidesWhileRowsAreListed)
{
    TranscribeJob* job = makeJob({}, JobStatus::queued);
    TranscriptEmptyState state;
    state.setJob(job);
    // The spy starts after setJob, so it counts only what follows.
    QSignalSpy changes(&state, &TranscriptEmptyState::changed);

    job->setJobStatus(JobStatus::running);
    // At least one signal is required, as one status change may be announced more than once.
    EXPECT_GE(changes.count(), 1);
    EXPECT_TRUE(state.text().startsWith("Transcribing")) << state.text().toStdString();

    state.setListedCount(3);
    EXPECT_FALSE(state.shown());
    state.setListedCount(0);
    EXPECT_TRUE(state.shown());

    state.setJob(nullptr);
    // Counted after the job is let go, because that step may itself emit a signal.
    const qsizetype before = changes.count();
    job->setJobStatus(JobStatus::failed);
    EXPECT_EQ(changes.count(), before) << "a job let go of is no longer followed";
    EXPECT_EQ(state.text(), "Select a model to start transcribing");
}

} // namespace
