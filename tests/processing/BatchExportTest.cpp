/*
 * Exports batches of jobs into a folder and compares the files on disk with the returned outcome.
 * A job ends up among the written files, the skipped titles or the failures, depending on its
 * status and on whether its export works. The fixture makes the jobs and a fresh folder, and the
 * tests vary titles, options and languages.
 */
#include "QtPrinters.h"
#include "TranscriptFixture.h"

#include "model/TranscribeJob.h"
#include "processing/BatchExport.h"

#include <QDir>
#include <QFile>

namespace {

class BatchExportRun : public TranscriptFixture {
protected:
    void SetUp() override
    {
        // This override replaces the base class's set-up, which runs only because it is called
        // here.
        TranscriptFixture::SetUp();
        folder = tempPath("batch");
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    TranscribeJob* completedJob(const QString& title, const QString& text)
    {
        // The single segment runs from 0 to 1 second, which is where the 00:00:00,000 -->
        // 00:00:01,000 in the expected files comes from.
        TranscribeJob* job = makeJob(title, {{text, 0, 1, "Anna"}});
        job->setJobStatus(JobStatus::completed);
        return job;
    }

    QString contents(const QString& name) const
    {
        QFile file(folder + '/' + name);
        // A missing file reads as empty text, so a comparison with expected contents fails instead
        // of stopping the test.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString folder;
};

TEST_F(BatchExportRun, WritesCompletedJobsUnderDistinctNamesAndSkipsTheRest)
{
    // Occupies the name the first job would get. The export must leave this file alone and number
    // its own files from (2).
    QFile existing(folder + "/Standup.srt");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    TranscribeJob* first = completedJob("Standup", "Monday.");
    TranscribeJob* second = completedJob("Standup", "Tuesday.");
    TranscribeJob* queued = completedJob("Queued", "Not yet.");
    queued->setJobStatus(JobStatus::queued);
    // The colon and the slash each become an underscore, which gives "Q&A_ 1_2".
    TranscribeJob* slashed = completedJob("Q&A: 1/2", "Questions.");

    BatchExport::Options options;
    options.format = ExportFormat::srt;
    options.exportOptions.showSpeakers = false;
    const BatchExport::Outcome outcome =
        BatchExport::exportAllJobs({first, second, queued, slashed}, options, folder);

    // Three names are new: the two jobs of the same title take (2) and (3) in batch order. The
    // queued job leaves no file and is reported by title instead.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{"Q&A_ 1_2.srt", "Standup (2).srt", "Standup (3).srt", "Standup.srt"}));
    EXPECT_EQ(contents("Standup.srt"), "keep me");
    EXPECT_EQ(contents("Standup (2).srt"), "1\n00:00:00,000 --> 00:00:01,000\nMonday.");
    EXPECT_EQ(contents("Standup (3).srt"), "1\n00:00:00,000 --> 00:00:01,000\nTuesday.");
    EXPECT_EQ(outcome.writtenFiles.size(), 3);
    EXPECT_EQ(outcome.skippedTitles, QStringList{"Queued"});
    EXPECT_TRUE(outcome.failures.isEmpty());
}

// The batch sheet's speaker style reaches each subtitle file, and a Word document is a zip package.
TEST_F(BatchExportRun, SpeakerStylesAndWordDocumentsReachEachFile)
{
    TranscribeJob* job = completedJob("Talk", "Hello.");
    BatchExport::Options options;
    options.exportOptions.showSpeakers = true;
    options.exportOptions.srtSpeakerStyle = SubtitleSpeakerStyle::brackets;
    options.format = ExportFormat::srt;
    EXPECT_TRUE(BatchExport::exportAllJobs({job}, options, folder).failures.isEmpty());
    EXPECT_EQ(contents("Talk.srt"), "1\n00:00:00,000 --> 00:00:01,000\n[Anna] Hello.");

    options.format = ExportFormat::docx;
    const BatchExport::Outcome outcome = BatchExport::exportAllJobs({job}, options, folder);
    EXPECT_TRUE(outcome.failures.isEmpty());
    // The Talk.srt from the first export doesn't push this file to a number, since the extension
    // makes the names differ.
    EXPECT_EQ(outcome.writtenFiles, QStringList{folder + "/Talk.docx"});
    QFile docx(folder + "/Talk.docx");
    ASSERT_TRUE(docx.open(QIODevice::ReadOnly));
    const QByteArray bytes = docx.readAll();
    EXPECT_TRUE(bytes.startsWith("PK\x03\x04"));
    // A zip package stores entry names uncompressed, so the name can be found in the raw bytes.
    EXPECT_TRUE(bytes.contains("word/document.xml"));
}

TEST_F(BatchExportRun, LongAndEmptyTitlesBecomeNamesTheFileSystemTakes)
{
    // Each of the 86 characters takes 3 bytes in UTF-8, 258 in all, which is over the usual limit
    // of 255 bytes for a file name.
    const QString longTitle = QString(86, QChar(0x4F1A));
    const QList<TranscribeJob*> jobs{completedJob(longTitle, "First."), completedJob(longTitle, "Second."),
                                     completedJob("", "Nameless.")};
    BatchExport::Options options;
    options.format = ExportFormat::srt;
    const BatchExport::Outcome outcome = BatchExport::exportAllJobs(jobs, options, folder);

    EXPECT_TRUE(outcome.failures.isEmpty()) << outcome.failures.value(0).reason.toStdString();
    // With ".srt", 83 characters make 249 + 4 = 253 bytes, while 84 would make 256. The suffix "
    // (2)" costs 4 more, so the second name keeps 82: 246 + 8 = 254. The cut falls between
    // characters and leaves the number and extension whole.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{"Untitled.srt", longTitle.left(82) + " (2).srt", longTitle.left(83) + ".srt"}));
    EXPECT_TRUE(contents(longTitle.left(83) + ".srt").endsWith("First."));
    EXPECT_TRUE(contents(longTitle.left(82) + " (2).srt").endsWith("Second."));
    EXPECT_TRUE(contents("Untitled.srt").endsWith("Nameless."));
}

TEST_F(BatchExportRun, ReportsFailuresInsteadOfSuccess)
{
    TranscribeJob* job = completedJob("Talk", "Hello.");
    // The folder was not created, so the file cannot be opened. The default options export plain
    // text, hence Talk.txt in the reason.
    const BatchExport::Outcome outcome = BatchExport::exportAllJobs({job}, {}, folder + "/gone");
    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_EQ(outcome.failures[0].title, "Talk");
    EXPECT_TRUE(outcome.failures[0].reason.contains("gone/Talk.txt")) << outcome.failures[0].reason.toStdString();
    EXPECT_TRUE(outcome.writtenFiles.isEmpty());
}

// A batch exports the translation only where it was made for the job's target; elsewhere that job fails and
// says why, and no file stands for it.
TEST_F(BatchExportRun, ExportsOnlyTranslationsMadeForTheTarget)
{
    const auto translated = [&](const QString& title, const QString& made) {
        TranscribeJob* job = makeJob(title, {{"Hello.", 0, 1, {}, QString("Hallo.")}});
        // Without this status the job would be skipped, and the missing translation would not be
        // reported as a failure.
        job->setJobStatus(JobStatus::completed);
        job->setTranslateLanguge(QString("de"));
        // The target is German for both jobs, but the second one's translation was made for
        // Spanish and so doesn't count.
        job->setTranslatedLanguage(made);
        return job;
    };
    BatchExport::Options options;
    options.format = ExportFormat::srt;
    options.exportOptions.languageExportMode = LanguageExportMode::both;
    const BatchExport::Outcome outcome =
        BatchExport::exportAllJobs({translated("Fits", "de"), translated("Stale", "es")}, options, folder);

    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"Fits.srt"});
    EXPECT_EQ(contents("Fits.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHello.\nHallo.");
    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_EQ(outcome.failures[0].title, "Stale");
    // The reason names the language that was asked for, not the one the translation is in.
    EXPECT_TRUE(outcome.failures[0].reason.startsWith("No German translation to export"))
        << outcome.failures[0].reason.toStdString();
}

} // namespace
