/*
 * Runs the automatic export queue end to end: jobs marked as exporting are picked up, written into
 * a real temporary folder and left completed or failed. The fixture hands the queue a callback
 * that lists the test's jobs, a scheduler whose clock the test moves by hand, and an idle
 * inhibitor that talks to a fake screen saver on a private bus. A test adds jobs, calls
 * processExportQueue() or starts the timer, and must then advance the scheduler, because the work
 * runs from there; only after that do files and job states mean anything. The tests of format
 * names and of the export directory call static functions and need no queue run.
 */
#include "DiskFiles.h"
#include "FakeInhibitServices.h"
#include "FakeScheduler.h"
#include "HangCeiling.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "SmallTmpfs.h"
#include "TranscriptFixture.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "platform/IdleSleepInhibitor.h"
#include "processing/ExportFileNames.h"
#include "processing/TranscribeJobExportQueueVM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

using namespace std::chrono_literals;

// Members are destroyed in reverse order of declaration, so the queue, whose callback reads jobs
// through the fixture, goes before the list, the scheduler, the inhibitor and the bus. Keep queue
// below them when adding members.
class ExportQueue : public TranscriptFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the queue below is built from its context. A failed
        // ASSERT here ends SetUp, and GoogleTest then skips the test body, so no test runs with
        // half of the members in place.
        TranscriptFixture::SetUp();
        ASSERT_TRUE(session.isRunning());
        screenSaver = new FakeScreenSaver;
        ASSERT_TRUE(session.serve("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", screenSaver));
        // The fake has to be on the bus before anything can ask it to inhibit. The inhibitor gets
        // the private bus and a disconnected one, so it has no way to the desktop of the machine
        // that runs the tests.
        inhibitor = std::make_unique<IdleSleepInhibitor>(session.connection(), PrivateBus::disconnected());
        // The callback returns the list as it is when the queue asks, so jobs appended after this
        // point are still found, and clearing the list is enough to hide a job from later runs.
        queue = std::make_unique<TranscribeJobExportQueueVM>([this] { return jobs; }, *context, scheduler, *inhibitor);
        folder = tempPath("exports");
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // A finished job waiting for export into the test's folder.
    TranscribeJob* exportingJob(const QString& title, const std::optional<QString>& formats)
    {
        // One segment has a speaker and a translation, the other neither, so each export shows
        // both cases; the nameless one comes out as "Speaker 1". Times such as 4.5 and 65.25 are
        // exact as floats and give exact milliseconds: 65.25 becomes 00:01:05,250.
        TranscribeJob* job = makeJob(title, {{"Hello there.", 0.0f, 4.5f, "Anna", "Hallo."}, {"See you.", 65.25f, 70.0f}});
        job->setJobStatus(JobStatus::exporting);
        job->setAutoExport(true);
        job->setAutoExportFormat(formats);
        // With this set to true the directory would come from the job's source file, and the
        // folder set next would not count.
        job->setAutoExportToSourcePath(false);
        job->setAutoExportFolderUrlStr(folder);
        jobs.append(job);
        return job;
    }

    // Sorted by name so that tests can compare with a literal list; "Talk (2).txt" comes before
    // "Talk.srt" because a space sorts before a dot.
    QStringList exportedFiles() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    // A file that is missing or cannot be opened gives an empty string, so a comparison with
    // expected text fails instead of crashing. Check exportedFiles() as well where an empty file
    // and a missing one must be told apart.
    QString contents(const QString& name) const
    {
        QFile file(folder + '/' + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    PrivateBus session;
    FakeScreenSaver* screenSaver = nullptr;
    std::unique_ptr<IdleSleepInhibitor> inhibitor;
    FakeScheduler scheduler;
    QList<TranscribeJob*> jobs;
    std::unique_ptr<TranscribeJobExportQueueVM> queue;
    QString folder;
};

TEST_F(ExportQueue, WritesEachRequestedFormatOnTheNextTickAndCompletesTheJob)
{
    // The format list holds stray spaces, mixed case, an unknown name and a repeat. It must come
    // down to one PDF and one SRT file, with the unknown name ignored rather than failing the job.
    // In the file name the colon and the slash each turn into an underscore.
    TranscribeJob* job = exportingJob("Call: A/B", " pdf , SRT,foo,srt");
    job->setErrorMsg(QStringLiteral("an old failure"));
    queue->startExportTimer();
    // Starting twice must not leave two timers running, so one task is pending afterwards, not
    // two.
    queue->startExportTimer();
    EXPECT_TRUE(queue->isRunning());
    EXPECT_EQ(scheduler.pendingCount(), 1);

    // The first tick falls at exactly 2000 ms: one millisecond earlier the folder is still empty.
    scheduler.advance(1999ms);
    EXPECT_TRUE(exportedFiles().isEmpty());
    scheduler.advance(1ms);

    EXPECT_EQ(exportedFiles(), (QStringList{"Call_ A_B.pdf", "Call_ A_B.srt"}));
    EXPECT_EQ(job->jobStatus(), JobStatus::completed);
    // Success has to clear the message left by an earlier failure, or the completed job would
    // still show it.
    EXPECT_EQ(job->errorMsg(), std::nullopt);
    EXPECT_TRUE(queue->currentlyExporting().isEmpty());

    // The id is copied and the list emptied before the store is reopened, since afterwards only
    // freshly fetched jobs are used. This way the status checked is the one that was saved, not
    // the one set on the object in memory.
    const QString id = job->id();
    jobs.clear();
    reopen(context);
    const QList<TranscribeJob*> stored = context->fetchJobs().value();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]->id(), id);
    EXPECT_EQ(stored[0]->jobStatus(), JobStatus::completed);
}

// Text and PDF are always running text in the original language; the job's own options reach the rest.
TEST_F(ExportQueue, AutomaticFilesFollowTheJobsDisplayOptions)
{
    TranscribeJob* job = exportingJob("Talk", "Text,SRT,CSV");
    job->setShowSpeakers(true);
    job->setShowTimestamps(false);
    job->setShowFavOnly(false);
    queue->processExportQueue();
    // processExportQueue() only schedules the work; advancing by zero runs what is already due.
    scheduler.advance(0ms);

    EXPECT_EQ(contents("Talk.txt"), "Talk\n\nHello there. See you.");
    // A cue cannot do without its times, so SRT writes them even with timestamps off, while the
    // CSV below drops its Start and End columns. The speaker names appear in both, though the text
    // file above has none.
    EXPECT_EQ(contents("Talk.srt"), "1\n00:00:00,000 --> 00:00:04,500\nAnna: Hello there.\n\n"
                                    "2\n00:01:05,250 --> 00:01:10,000\nSpeaker 1: See you.");
    EXPECT_EQ(contents("Talk.csv"), "ID,Speaker,Text\n1,Anna,\"Hello there.\"\n2,Speaker 1,\"See you.\"\n");
}

TEST_F(ExportQueue, JobsWithEqualTitlesKeepTheirOwnFilesAndReplaceOnlyThose)
{
    // Both jobs want Talk.txt. The first gets the plain name and the second the next free number,
    // and from then on each must find its own files again.
    TranscribeJob* first = exportingJob("Talk", "Text,SRT");
    TranscribeJob* second = exportingJob("Talk", "Text");
    // Different words in the two jobs make a mix-up of their files visible in the contents, not
    // just in the names.
    second->orderedSegments()[0]->setText("Second job.");
    queue->processExportQueue();
    scheduler.advance(0ms);
    EXPECT_EQ(exportedFiles(), (QStringList{"Talk (2).txt", "Talk.srt", "Talk.txt"}));
    EXPECT_EQ(contents("Talk.txt"), "Talk\n\nHello there. See you.");
    EXPECT_EQ(contents("Talk (2).txt"), "Talk\n\nSecond job. See you.");

    // After an edit, a new queue (as after a restart) replaces the second job's own file and nothing else.
    queue = std::make_unique<TranscribeJobExportQueueVM>([this] { return jobs; }, *context, scheduler, *inhibitor);
    second->orderedSegments()[0]->setText("Edited.");
    // A completed job is exported again once its status is set back to exporting. As the queue
    // object is new, the knowledge of which file belongs to which job has to live outside it.
    second->setJobStatus(JobStatus::exporting);
    queue->processExportQueue();
    scheduler.advance(0ms);
    EXPECT_EQ(second->jobStatus(), JobStatus::completed);
    EXPECT_EQ(exportedFiles(), (QStringList{"Talk (2).txt", "Talk.srt", "Talk.txt"}));
    EXPECT_EQ(contents("Talk (2).txt"), "Talk\n\nEdited. See you.");
    EXPECT_EQ(contents("Talk.txt"), "Talk\n\nHello there. See you.");

    // The first job owns two files. Both must be rewritten in place, so the folder keeps three
    // entries and the edit shows in Talk.txt and in Talk.srt.
    first->orderedSegments()[1]->setText("Later.");
    first->setJobStatus(JobStatus::exporting);
    queue->processExportQueue();
    scheduler.advance(0ms);
    EXPECT_EQ(exportedFiles(), (QStringList{"Talk (2).txt", "Talk.srt", "Talk.txt"}));
    EXPECT_EQ(contents("Talk.txt"), "Talk\n\nHello there. Later.");
    EXPECT_TRUE(contents("Talk.srt").endsWith("Later."));

    // With the plain name free again, the second job still replaces its own file instead of adding one.
    ASSERT_TRUE(QFile::remove(folder + "/Talk.txt"));
    second->setJobStatus(JobStatus::exporting);
    queue->processExportQueue();
    scheduler.advance(0ms);
    EXPECT_EQ(exportedFiles(), (QStringList{"Talk (2).txt", "Talk.srt"}));
    EXPECT_EQ(contents("Talk (2).txt"), "Talk\n\nEdited. See you.");
}

// A file the user put there, or changed after the export wrote it, is the user's.
TEST_F(ExportQueue, NeverReplacesAFileTheUserPlacedOrChanged)
{
    // The file is there before the first export, so the text moves on to "Talk (2).txt", while the
    // JSON name is free and used as it is.
    QFile placed(folder + "/Talk.txt");
    ASSERT_TRUE(placed.open(QIODevice::WriteOnly));
    placed.write("the user's notes");
    placed.close();
    TranscribeJob* job = exportingJob("Talk", "Text,JSON");
    queue->processExportQueue();
    scheduler.advance(0ms);
    EXPECT_EQ(exportedFiles(), (QStringList{"Talk (2).txt", "Talk.json", "Talk.txt"}));
    EXPECT_EQ(contents("Talk.txt"), "the user's notes");

    // One appended newline is enough to make this file the user's. The next export writes "Talk
    // (2).json" beside it but still replaces its own unchanged "Talk (2).txt", so no third text
    // file appears.
    QFile changed(folder + "/Talk.json");
    ASSERT_TRUE(changed.open(QIODevice::Append));
    changed.write("\n");
    changed.close();
    job->setJobStatus(JobStatus::exporting);
    queue->processExportQueue();
    scheduler.advance(0ms);
    EXPECT_EQ(exportedFiles(), (QStringList{"Talk (2).json", "Talk (2).txt", "Talk.json", "Talk.txt"}));
    EXPECT_EQ(contents("Talk.txt"), "the user's notes");
    // An export ends in "]" without a newline, so the trailing newline shows that this is still
    // the changed file.
    EXPECT_TRUE(contents("Talk.json").endsWith("]\n"));
}

TEST_F(ExportQueue, LongAndEmptyTitlesAreExportedUnderNamesTheFileSystemTakes)
{
    // Each of these characters takes three bytes in UTF-8, so 86 of them make 258 bytes, more than
    // the 255 that common Linux file systems allow for a name. Cut to 83 they make 249, and the
    // four bytes of ".txt" bring that to 253; with 84 it would be 256. The cut touches the file
    // name alone: the text inside still opens with the whole title.
    const QString longTitle = QString(86, QChar(0x8A18));
    TranscribeJob* longJob = exportingJob(longTitle, "Text,SRT");
    TranscribeJob* untitled = exportingJob("", "VTT");
    queue->processExportQueue();
    scheduler.advance(0ms);

    EXPECT_EQ(longJob->jobStatus(), JobStatus::completed) << longJob->errorMsg().value_or("").toStdString();
    EXPECT_EQ(untitled->jobStatus(), JobStatus::completed) << untitled->errorMsg().value_or("").toStdString();
    EXPECT_EQ(exportedFiles(), (QStringList{"Untitled.vtt", longTitle.left(83) + ".srt", longTitle.left(83) + ".txt"}));
    EXPECT_EQ(contents(longTitle.left(83) + ".txt"), longTitle + "\n\nHello there. See you.");
    EXPECT_TRUE(contents("Untitled.vtt").endsWith("See you."));
}

TEST_F(ExportQueue, FailuresLeaveTheJobFailedWithEveryReason)
{
    // No format list at all is not a failure: the job completes and writes nothing. That differs
    // from an empty list, which parses as plain text.
    TranscribeJob* noFormats = exportingJob("No formats", std::nullopt);
    TranscribeJob* noFolder = exportingJob("No folder", "Text");
    noFolder->setAutoExportFolderUrlStr(QString());
    TranscribeJob* goneFolder = exportingJob("Gone folder", "Text,JSON");
    // The export does not create a missing folder. Each format is still tried, so the error
    // carries one reason per format, joined with "; ".
    goneFolder->setAutoExportFolderUrlStr(folder + "/missing");

    queue->processExportQueue();
    scheduler.advance(0ms);

    EXPECT_EQ(noFormats->jobStatus(), JobStatus::completed);
    EXPECT_EQ(noFolder->jobStatus(), JobStatus::failed);
    EXPECT_EQ(noFolder->errorMsg(), "Failed to determine export directory");
    EXPECT_EQ(goneFolder->jobStatus(), JobStatus::failed);
    const QStringList reasons = goneFolder->errorMsg().value_or(QString()).split("; ");
    ASSERT_EQ(reasons.size(), 2) << goneFolder->errorMsg().value_or(QString()).toStdString();
    EXPECT_TRUE(reasons[0].startsWith("Failed to export as Text: Could not write " + folder + "/missing/Gone folder.txt"))
        << reasons[0].toStdString();
    EXPECT_TRUE(reasons[1].startsWith("Failed to export as JSON: ")) << reasons[1].toStdString();
    EXPECT_EQ(exportedFiles(), QStringList());
}

// The full disk test compares failure reasons by index, so its list of failed formats has to keep
// this order.
const char* const everyFormat = "Text,PDF,JSON,CSV,Markdown,SRT,VTT,DOCX";

// A link, even one into a folder that is gone, holds its name: the export takes the next free one and
// nothing is written through the link.
TEST_F(ExportQueue, NeverWritesThroughALinkInAnyFormat)
{
    // The targets sit outside the export folder, so a write that followed a link would show up
    // here.
    const QString elsewhere = tempPath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    struct Case {
        const char* title;
        // The bytes the link's target must still hold afterwards, or nullopt for the dangling
        // link, which has no target content to keep.
        std::optional<QByteArray> kept;
    };
    for (const Case& c : {Case{"Linked", "the user's own file, elsewhere"}, Case{"Dangling", std::nullopt}}) {
        SCOPED_TRACE(c.title);
        TranscribeJob* job = exportingJob(c.title, everyFormat);
        // A link is planted under the first-choice name of every format, taken from the same
        // function that numbers the names below, so each export has to step on to number 2, as in
        // "Linked (2).txt".
        for (const ExportFormat format : allCases<ExportFormat>()) {
            const QString name = ExportFileNames::fileName(c.title, format);
            plantLink(folder + '/' + name, elsewhere + '/' + name, c.kept);
        }

        queue->processExportQueue();
        scheduler.advance(0ms);

        EXPECT_EQ(job->jobStatus(), JobStatus::completed) << job->errorMsg().value_or("").toStdString();
        for (const ExportFormat format : allCases<ExportFormat>()) {
            const QString name = ExportFileNames::fileName(c.title, format);
            EXPECT_TRUE(QFileInfo(folder + '/' + name).isSymLink()) << name.toStdString();
            expectLinkTargetUntouched(elsewhere + '/' + name, c.kept);
            const QFileInfo written(folder + '/' + ExportFileNames::fileName(c.title, format, 2));
            // QFileInfo::isFile() follows links and is also true for a link to a file, so the link
            // check is needed to show that a real file was written.
            EXPECT_TRUE(written.isFile() && !written.isSymLink()) << written.fileName().toStdString();
            EXPECT_GT(written.size(), 0);
        }
    }
}

// On a full disk every format fails with the kernel's reason and no empty file is left; with a page of
// room the small text is written whole and the PDF fails.
TEST_F(ExportQueue, AFullDiskFailsTheJobWithTheReasonAndLeavesNoEmptyFile)
{
    // The disk is filled until pagesLeft pages are free; written lists the files that must then
    // exist, and failed the formats that must report an error, in the order they were requested.
    struct Case {
        const char* title;
        const char* formats;
        long pagesLeft;
        QStringList written;
        QStringList failed;
    };
    const Case cases[] = {
        {"Full", everyFormat, 0, {}, {"Text", "PDF", "JSON", "CSV", "Markdown", "SRT", "VTT", "DOCX"}},
        {"Partly", "Text,PDF", 1, {"Partly.txt"}, {"PDF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        SmallTmpfs disk(tempPath(c.title));
        // Without a usable small disk there is nothing to test. GTEST_SKIP returns from the whole
        // test, so the remaining cases are not run either.
        if (disk.problem())
            GTEST_SKIP() << *disk.problem();
        // A tmpfs hands out whole pages. With one page left, the 29 bytes of "Partly.txt" take it,
        // and the PDF that follows finds no room.
        ASSERT_TRUE(disk.fillLeaving(c.pagesLeft * ::sysconf(_SC_PAGESIZE)));
        TranscribeJob* job = exportingJob(c.title, c.formats);
        job->setAutoExportFolderUrlStr(disk.path());

        queue->processExportQueue();
        scheduler.advance(0ms);

        EXPECT_EQ(job->jobStatus(), JobStatus::failed);
        const QStringList reasons = job->errorMsg().value_or(QString()).split("; ");
        // Has to be an ASSERT, because the loop below indexes the expected list with the same
        // counter.
        ASSERT_EQ(reasons.size(), c.failed.size()) << job->errorMsg().value_or("").toStdString();
        for (qsizetype i = 0; i < reasons.size(); ++i) {
            const QString start = "Failed to export as " + c.failed[i] + ": Could not write " + disk.path();
            EXPECT_TRUE(reasons[i].startsWith(start))
                << reasons[i].toStdString();
            EXPECT_TRUE(reasons[i].endsWith(": No space left on device")) << reasons[i].toStdString();
        }
        EXPECT_EQ(disk.entries(), c.written);
        for (const QString& name : c.written)
            EXPECT_EQ(QString::fromUtf8(fileBytes(disk.path() + '/' + name)),
                      c.title + QStringLiteral("\n\nHello there. See you."));
        // The disk of this round ends with the loop body, so the job that points at it leaves the
        // list before the next round.
        jobs.clear();
    }
}

TEST_F(ExportQueue, ExportsTheOlderJobFirstAndNeverOneJobTwiceAtOnce)
{
    // The newer job is listed first and the older one is dated 60 seconds before it, so list order
    // and age disagree and only sorting by date gives the expected result.
    TranscribeJob* newer = exportingJob("Newer", "Text");
    TranscribeJob* older = exportingJob("Older", "Text");
    older->setDateCreated(newer->dateCreated().addSecs(-60));
    exportingJob("Pending", "Text")->setJobStatus(JobStatus::pending);
    QStringList finished;
    for (TranscribeJob* job : {newer, older})
        QObject::connect(job, &TranscribeJob::changed, [job, &finished, this] {
            // Only the first completion of a title counts. A file written by a second run would
            // therefore stay in the folder and fail the emptiness check at the end.
            if (job->jobStatus() == JobStatus::completed && !finished.contains(job->title())) {
                finished.append(job->title());
                // A second export of the same job would write the file again.
                QFile::remove(folder + '/' + job->title() + ".txt");
            }
        });

    queue->processExportQueue();
    // Both ids are claimed before any work has run; that is what keeps the second call from
    // scheduling the same jobs again.
    EXPECT_EQ(queue->currentlyExporting(), (QSet<QString>{newer->id(), older->id()}));
    queue->processExportQueue();
    scheduler.advance(0ms);

    EXPECT_EQ(finished, (QStringList{"Older", "Newer"}));
    EXPECT_TRUE(exportedFiles().isEmpty()) << exportedFiles().join(", ").toStdString();
    EXPECT_EQ(jobs[2]->jobStatus(), JobStatus::pending);
}

TEST_F(ExportQueue, HoldsTheIdleInhibitorFromTheFirstBusyTickToTheFirstIdleOne)
{
    queue->startExportTimer();
    // An idle tick must not bother the screen saver at all.
    scheduler.advance(2s);
    EXPECT_TRUE(screenSaver->calls().isEmpty());

    exportingJob("Talk", "Text");
    scheduler.advance(2s);
    // The screen saver answers after the tick, which never waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inhibitor->isHeld(); }, hangCeilingMs));
    // 41 is the cookie in the fake's reply; the release has to hand the same number back.
    EXPECT_EQ(screenSaver->calls(), QStringList{"Inhibit Scrivora Exporting transcription files -> 41"});

    // The job was already done in the tick before, but the hold lasts until a tick finds nothing
    // to export. Jobs that follow one another closely thus share one hold.
    scheduler.advance(2s);
    // The inhibitor counts as released at once, while the UnInhibit call reaches the fake later,
    // hence the wait below.
    EXPECT_FALSE(inhibitor->isHeld());
    const QStringList expected{"Inhibit Scrivora Exporting transcription files -> 41", "UnInhibit 41"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenSaver->calls() == expected; }, hangCeilingMs));
}

TEST(ExportQueueFormats, ParseNamesWithoutRegardToCaseAndFallBackToText)
{
    using F = ExportFormat;
    // Spaces and tabs around a name are dropped but a newline is not, so "pdf\n" is an unknown
    // name and falls back to text. Repeats stay in the parsed list; that they yield a single file
    // is settled later, during the export.
    const std::vector<std::pair<QString, QList<F>>> cases{
        {"", {F::plainText}},
        {"foo", {F::plainText}},
        {" pdf , SRT", {F::pdf, F::srt}},
        {"SRT,,srt", {F::srt, F::srt}},
        {"json,\tcsv ,MarkDown,vtt,text", {F::json, F::csv, F::markdown, F::vtt, F::plainText}},
        {"pdf\n", {F::plainText}},
    };
    for (const auto& [list, expected] : cases)
        EXPECT_EQ(TranscribeJobExportQueueVM::parseExportFormats(list), expected) << list.toStdString();
}

TEST_F(ExportQueue, ExportDirectoryComesFromTheSourceOrTheChosenFolder)
{
    // The source file has to exist: its parent folder is the answer while it does, and nothing is
    // once it has been removed.
    const QString media = tempPath("media/Talk.mp3");
    ASSERT_TRUE(QDir().mkpath(tempPath("media")));
    QFile file(media);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    TranscribeJob* job = makeJob("Dir", {});
    job->setUrl(QUrl::fromLocalFile(media));
    job->setAutoExportToSourcePath(true);
    EXPECT_EQ(TranscribeJobExportQueueVM::exportDirectory(*job), tempPath("media"));
    ASSERT_TRUE(QFile::remove(media));
    EXPECT_EQ(TranscribeJobExportQueueVM::exportDirectory(*job), std::nullopt);

    job->setAutoExportToSourcePath(false);
    // Pairs of stored value and expected directory. Absolute paths and file URLs are accepted, the
    // latter with percent escapes decoded, while empty, relative and non-file values give nothing.
    // Whether the folder exists is not part of the answer; a missing one shows up when the files
    // are written.
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> folders{
        {"/srv/exports", "/srv/exports"},
        {"file:///srv/my%20exports", "/srv/my exports"},
        {"file:/srv/exports", "/srv/exports"},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"exports", std::nullopt},
        {"https://example.invalid/exports", std::nullopt},
    };
    for (const auto& [stored, expected] : folders) {
        job->setAutoExportFolderUrlStr(stored);
        EXPECT_EQ(TranscribeJobExportQueueVM::exportDirectory(*job), expected) << stored.value_or("(none)").toStdString();
    }
}

} // namespace
