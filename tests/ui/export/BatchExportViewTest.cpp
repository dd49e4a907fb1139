/*
 * Runs the batch export sheet's view model over jobs from the transcript fixture and checks its
 * rows, the files it writes and how a run ends. Calling exportAll with a local folder starts a run
 * that waits on the fake clock, so nothing reaches the disk until a test calls clock.advance(0ms).
 * Whatever a test changes between those two calls is what the run finds. Results are read back
 * from the folder member through files() and contents(), and the end of a run through finished,
 * isExporting and exportError.
 */
#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "SmallTmpfs.h"
#include "TranscriptFixture.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "processing/SubtitleRuleSettings.h"
#include "ui/export/BatchExportViewVM.h"
#include "ui/export/ExportSettingsVM.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

class BatchExportViewTest : public TranscriptFixture {
protected:
    void SetUp() override
    {
        TranscriptFixture::SetUp();
        folder = tempPath("exports");
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // Gives the job a single segment by Anna from second 1 to second 2, which is where the cue
    // times 00:00:01,000 --> 00:00:02,000 in the subtitle checks come from.
    TranscribeJob* job(const QString& title, JobStatus status, const QString& text = "Hello.")
    {
        TranscribeJob* made = makeJob(title, {{text, 1, 2, "Anna"}});
        made->setJobStatus(status);
        return made;
    }

    // Lists plain files only, sorted by name, so expected lists must be in that order too:
    // "Standup (2).srt" comes before "Standup.srt" because a space sorts before a dot.
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    // A file that cannot be opened reads as an empty string, so a missing export shows up as a
    // failed comparison with the expected text. The name may include a subfolder, as in
    // "ruled/Talk.srt".
    QString contents(const QString& name) const
    {
        QFile file(folder + '/' + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static QList<bool> skipped(const BatchExportViewVM& sheet)
    {
        QList<bool> flags;
        for (const QVariant& row : sheet.jobRows())
            flags.append(row.toMap().value("skipped").toBool());
        return flags;
    }

    // As a fixture member the clock outlives the sheets, which are locals of the test bodies and
    // are handed a reference to it.
    FakeScheduler clock;
    QString folder;
};

TEST_F(BatchExportViewTest, ListsEveryGivenJobAndMarksTheUnfinished)
{
    QList<TranscribeJob*> jobs;
    // One job per status, titled with the status's raw value so a failing row names itself. The
    // expected 9 below is the number of JobStatus cases and has to change along with them.
    for (const JobStatus status : allCases<JobStatus>())
        jobs.append(job(rawValue(status), status));
    BatchExportViewVM sheet(jobs, clock);

    EXPECT_EQ(sheet.title(), "Batch Export 9 Transcripts");
    const QVariantList rows = sheet.jobRows();
    ASSERT_EQ(rows.size(), 9);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].toMap().value("title").toString(), jobs[i]->title());
        EXPECT_EQ(rows[i].toMap().value("skipped").toBool(), jobs[i]->jobStatus() != JobStatus::completed)
            << jobs[i]->title().toStdString();
    }
}

TEST_F(BatchExportViewTest, RowsFollowTheJobs)
{
    TranscribeJob* running = job("Running", JobStatus::running);
    TranscribeJob* gone = job("Gone", JobStatus::completed);
    BatchExportViewVM sheet({running, gone}, clock);
    QSignalSpy rowChanges(&sheet, &BatchExportViewVM::jobRowsChanged);

    running->setJobStatus(JobStatus::completed);
    // The test needs at least one announcement and leaves open how many a status change causes.
    EXPECT_GE(rowChanges.count(), 1);
    EXPECT_EQ(skipped(sheet), (QList<bool>{false, false}));

    context->remove(gone);
    // save() yields something true on failure, so false means the removal was stored.
    ASSERT_FALSE(context->save());
    // No event loop runs here, so pending deleteLater calls have to be delivered by hand before
    // the row count is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sheet.jobRows().size(), 1);
    // The title keeps the number of jobs the sheet was opened with, although one of the two rows
    // has gone.
    EXPECT_EQ(sheet.title(), "Batch Export 2 Transcripts");

    sheet.exportAll(QUrl::fromLocalFile(folder));
    clock.advance(0ms);
    EXPECT_EQ(files(), QStringList{"Running.txt"});
}

TEST_F(BatchExportViewTest, WritesOneFilePerCompletedJobUnderDistinctNames)
{
    // Occupies the plain name beforehand. The two jobs titled "Standup" must then move on to (2)
    // and (3), and the old content must survive.
    QFile existing(folder + "/Standup.srt");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("kept");
    existing.close();

    const QList<TranscribeJob*> jobs{
        job("Standup", JobStatus::completed, "Monday."),
        job("Standup", JobStatus::completed, "Tuesday."),
        job("Queued", JobStatus::queued),
        job("Failed", JobStatus::failed),
        job("Q&A: 1/2", JobStatus::completed, "Questions."),
    };
    BatchExportViewVM sheet(jobs, clock);
    // Speakers are switched on before the format is chosen because choosing SRT switches them off.
    // In the other order the cue text would carry the name Anna.
    sheet.settings()->setShowSpeakers(true);
    sheet.settings()->setFormatTitle("SRT");
    QSignalSpy finished(&sheet, &BatchExportViewVM::finished);

    sheet.exportAll(QUrl::fromLocalFile(folder));
    EXPECT_TRUE(sheet.isExporting());
    EXPECT_EQ(files(), QStringList{"Standup.srt"}) << "the files are written on the next turn";

    clock.advance(0ms);
    EXPECT_FALSE(sheet.isExporting());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(sheet.exportError(), QString());
    // Characters unfit for a file name become underscores: "Q&A: 1/2" turns into "Q&A_ 1_2". The
    // queued and failed jobs leave no file.
    EXPECT_EQ(files(), (QStringList{"Q&A_ 1_2.srt", "Standup (2).srt", "Standup (3).srt", "Standup.srt"}));
    EXPECT_EQ(contents("Standup.srt"), "kept");
    EXPECT_EQ(contents("Standup (2).srt"), "1\n00:00:01,000 --> 00:00:02,000\nMonday.") << "speakers off for subtitles";
    EXPECT_EQ(contents("Standup (3).srt"), "1\n00:00:01,000 --> 00:00:02,000\nTuesday.");
}

TEST_F(BatchExportViewTest, WritesWithTheSheetsChoices)
{
    // The second segment has neither speaker nor translation, so its CSV row falls back to
    // "Speaker 1" and ends in an empty quoted field.
    TranscribeJob* talk = makeJob("Talk", {{"One.", 0, 1, "Anna", "Eins.", true}, {"Two.", 1, 2.5f, {}, {}, false}});
    talk->setJobStatus(JobStatus::completed);
    BatchExportViewVM sheet({talk}, clock);
    sheet.settings()->setFormatTitle("CSV");
    sheet.settings()->setLanguageModeTitle("Both Languages");
    sheet.exportAll(QUrl::fromLocalFile(folder));
    clock.advance(0ms);
    EXPECT_EQ(contents("Talk.csv"),
        "ID,Start,End,Speaker,Text,Translated Text\n"
        "1,\"00:00,000\",\"00:01,000\",Anna,\"One.\",\"Eins.\"\n"
        "2,\"00:01,000\",\"00:02,500\",Speaker 1,\"Two.\",\"\"\n");

    sheet.settings()->setFormatTitle("PDF");
    sheet.settings()->setShowFavOnly(true);
    sheet.exportAll(QUrl::fromLocalFile(folder));
    clock.advance(0ms);
    QFile pdf(folder + "/Talk.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Only the leading signature is compared, which shows that a PDF was written without tying the
    // test to its bytes.
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF-"));
}

// The subtitle rules stretch the short cues of the files only: each lasts the shortest duration of the rules.
TEST_F(BatchExportViewTest, AppliesTheSubtitleRulesToItsSubtitleFilesOnly)
{
    // Stores default rules first, so the expected times do not depend on settings saved earlier.
    // With them a cue lasts at least 0.8 seconds: 0 to 0.2 becomes 0 to 0.8, and 3 to 3.5 becomes
    // 3 to 3.8.
    SubtitleRuleSettings::save(SubtitleRules{});
    TranscribeJob* talk = makeJob("Talk", {{"One.", 0, 0.2f}, {"Two.", 3, 3.5f}});
    talk->setJobStatus(JobStatus::completed);
    BatchExportViewVM sheet({talk}, clock);
    sheet.settings()->setFormatTitle("SRT");
    sheet.exportAll(QUrl::fromLocalFile(folder));
    clock.advance(0ms);
    EXPECT_EQ(contents("Talk.srt"), "1\n00:00:00,000 --> 00:00:00,200\nOne.\n\n2\n00:00:03,000 --> 00:00:03,500\nTwo.");

    sheet.settings()->setApplySubtitleRules(true);
    // A separate folder keeps the unruled Talk.srt out of the way; in the same folder the new file
    // would get a numbered name.
    ASSERT_TRUE(QDir(folder).mkpath("ruled"));
    for (const char* format : {"SRT", "VTT"}) {
        sheet.settings()->setFormatTitle(format);
        sheet.exportAll(QUrl::fromLocalFile(folder + "/ruled"));
        clock.advance(0ms);
    }
    EXPECT_EQ(contents("ruled/Talk.srt"), "1\n00:00:00,000 --> 00:00:00,800\nOne.\n\n2\n00:00:03,000 --> 00:00:03,800\nTwo.");
    EXPECT_EQ(contents("ruled/Talk.vtt"), "WEBVTT\n\n00:00:00.000 --> 00:00:00.800\nOne.\n\n00:00:03.000 --> 00:00:03.800\nTwo.");
    ASSERT_EQ(talk->orderedSegments().size(), 2);
    EXPECT_FLOAT_EQ(talk->orderedSegments()[0]->end(), 0.2f) << "the job is left as it was";
    EXPECT_FLOAT_EQ(talk->orderedSegments()[1]->end(), 3.5f);
}

TEST_F(BatchExportViewTest, EachJobIsDecidedByItsStatusWhenTheRunReachesIt)
{
    TranscribeJob* late = job("Late", JobStatus::running);
    TranscribeJob* undone = job("Undone", JobStatus::completed);
    BatchExportViewVM sheet({late, undone}, clock);
    sheet.exportAll(QUrl::fromLocalFile(folder));
    // Both statuses are swapped after the run was requested but before it executes. Only "Late"
    // may be written, which shows that the status is read during the run and not at exportAll.
    late->setJobStatus(JobStatus::completed);
    undone->setJobStatus(JobStatus::running);
    clock.advance(0ms);
    EXPECT_EQ(files(), QStringList{"Late.txt"});
}

TEST_F(BatchExportViewTest, NothingToExportStillEndsTheRun)
{
    // An unfinished job is skipped, not counted as a failure, so the run still ends with finished
    // and no file.
    BatchExportViewVM sheet({job("Queued", JobStatus::queued)}, clock);
    QSignalSpy finished(&sheet, &BatchExportViewVM::finished);
    sheet.exportAll(QUrl::fromLocalFile(folder));
    clock.advance(0ms);
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(sheet.isExporting());
}

TEST_F(BatchExportViewTest, NoFolderStartsNothing)
{
    BatchExportViewVM sheet({job("Talk", JobStatus::completed)}, clock);
    QSignalSpy finished(&sheet, &BatchExportViewVM::finished);
    // Neither an empty URL nor a web address has a local path. Both calls must return without
    // scheduling anything, which the pending count of 0 confirms.
    sheet.exportAll(QUrl());
    sheet.exportAll(QUrl("https://example.invalid/folder"));
    EXPECT_FALSE(sheet.isExporting());
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(BatchExportViewTest, FailuresAreReportedAndKeepTheSheetOpen)
{
    // A disk with a page of room: the short transcript fits, the long one does not.
    SmallTmpfs disk(tempPath("nearly-full"));
    // Where the small disk cannot be set up, the test is skipped with the reason instead of
    // failing.
    if (disk.problem())
        GTEST_SKIP() << *disk.problem();
    const long page = ::sysconf(_SC_PAGESIZE);
    ASSERT_TRUE(disk.fillLeaving(page));
    // Redirects files() to the small disk as well, since it reads the folder member.
    folder = disk.path();
    // Three pages of text cannot fit into the one page left free, whereas "Hello." can. The
    // failing job comes after the good one, and the queued one must add no error.
    BatchExportViewVM sheet({job("Talk", JobStatus::completed),
                             job("Broken", JobStatus::completed, QString(3 * page, QChar('w'))),
                             job("Queued", JobStatus::queued)}, clock);
    QSignalSpy finished(&sheet, &BatchExportViewVM::finished);
    sheet.exportAll(QUrl::fromLocalFile(folder));
    clock.advance(0ms);

    EXPECT_FALSE(sheet.isExporting());
    EXPECT_EQ(finished.count(), 0);
    // The listing also shows that the failed write leaves no partial Broken.txt behind.
    EXPECT_EQ(files(), QStringList{"Talk.txt"}) << "the other jobs are still exported";
    EXPECT_EQ(sheet.exportError(), "Failed to export job Broken: Could not write " + folder
                                       + "/Broken.txt: No space left on device");
    EXPECT_FALSE(sheet.exportError().contains('\n'));

    // This folder was not created, so both completed jobs fail. Two lines, not three, also show
    // that the new run replaces the error of the previous one.
    sheet.exportAll(QUrl::fromLocalFile(tempPath("gone")));
    clock.advance(0ms);
    const QStringList lines = sheet.exportError().split('\n');
    ASSERT_EQ(lines.size(), 2) << "one line per failed job";
    EXPECT_TRUE(lines[0].startsWith("Failed to export job Talk: Could not write " + tempPath("gone/Talk.txt")));
}

} // namespace
