/*
 * Checks how a confirmed bulk request becomes jobs. A config holding files, a folder or a watched
 * folder goes through BulkTranscriptionRequest::makeJobs, which gives back one batch job plus,
 * unless the folder is watched, one queued job per file. In the watched case the batch is stored
 * and listed, and a monitor driven by a fake scheduler adds the file jobs later. The batch id,
 * made from the confirmation time, ties file jobs to their batch on both paths.
 */
#include "FakeJobList.h"
#include "FakeScheduler.h"
#include "StoreFixture.h"
#include "TextPrinters.h"

#include "model/SottovoxModel.h"
#include "model/TranscribeJob.h"
#include "pipeline/BulkTranscriptionRequest.h"
#include "pipeline/TranscribeJobAutoDetectVM.h"

#include <QDir>
#include <QFile>

namespace {

using Formats = BulkTranscriptionConfig::ExportFormats;
using Location = BulkTranscriptionConfig::ExportLocation;

TEST(BulkExportFormats, SetFlagsAreListedInFlagOrderWithoutSpaces)
{
    struct Case {
        Formats formats;
        QString text;
    };
    // The order of the names is fixed by the flags and not by the order in which a caller sets
    // them. The row of eight true values fills the struct by position, so it also pins the order
    // in which the fields are declared.
    const Case cases[] = {
        {{.pdf = true, .srt = true, .json = true}, "PDF,SRT,JSON"},
        {{.plainText = true, .csv = true, .vtt = true}, "Text,CSV,VTT"},
        {{true, true, true, true, true, true, true, true}, "Text,PDF,CSV,Markdown,SRT,VTT,JSON,DOCX"},
        {{.docx = true}, "DOCX"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BulkTranscriptionRequest::exportFormatsText(c.formats), c.text);
}

class BulkRequest : public StoreFixture {
protected:
    void SetUp() override
    {
        context = openStore();
        ASSERT_TRUE(context);
        jobList = std::make_unique<FakeJobList>(*context);
        folder = home.path() + "/Lectures";
        ASSERT_TRUE(QDir().mkpath(folder));
        // Both files stay empty, so the audio and video types expected later can come only from
        // their names.
        for (const char* name : {"talk.mp3", "clip.mp4"}) {
            QFile file(folder + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    // The file list is the same for each kind of request, talk.mp3 before clip.mp4, also when a
    // folder is chosen. The config receives the address of the fixture's model, so it must not
    // outlive the fixture.
    BulkTranscriptionConfig request(std::optional<QUrl> chosenFolder, Location location, bool watch)
    {
        return BulkTranscriptionConfig{{QUrl::fromLocalFile(folder + "/talk.mp3"), QUrl::fromLocalFile(folder + "/clip.mp4")},
                                       chosenFolder,
                                       &model,
                                       LanguageOption{"en", "English", "", {}},
                                       {.pdf = true, .srt = true},
                                       location,
                                       watch};
    }

    // Puts the jobs in the store and at the front of the list, the batch first, as the main window does.
    void registerJobs(BulkTranscriptionJobs jobs)
    {
        std::vector<std::unique_ptr<TranscribeJob>> all;
        all.push_back(std::move(jobs.batch));
        // The jobs are held by unique_ptr and can't be copied, so the range is moved; jobs.files
        // keeps only null pointers afterwards.
        std::move(jobs.files.begin(), jobs.files.end(), std::back_inserter(all));
        for (auto& owned : all) {
            // Ownership is given up before the insert, as the context and the list go on using the
            // job after this vector is gone.
            TranscribeJob* job = owned.release();
            context->insert(job);
            jobList->prependJob(job);
        }
        jobList->saveContext();
    }

    // A fixed time makes the batch id predictable: 2026-01-15 10:20:30 becomes "20260115102030",
    // in the batch title as well.
    const QDateTime confirmedAt{QDate(2026, 1, 15), QTime(10, 20, 30)};
    SottovoxModel model{"tiny", "Whisper Tiny", "75 MB", std::nullopt, "ggml-tiny", true, std::nullopt, ModelType::whisperCpp};
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<FakeJobList> jobList;
    QString folder;
};

TEST_F(BulkRequest, AFilesRequestGivesABatchAndOneQueuedJobPerFileWithTheChoices)
{
    const BulkTranscriptionJobs jobs = BulkTranscriptionRequest::makeJobs(
        request(std::nullopt, Location::custom(QUrl::fromLocalFile("/srv/exports")), false), confirmedAt,
        TranslateEngine::deepL);

    const TranscribeJob& batch = *jobs.batch;
    EXPECT_EQ(batch.type(), JobType::bulk_export);
    EXPECT_EQ(batch.title(), "Bulk Export - 20260115102030");
    EXPECT_EQ(batch.batchId(), "20260115102030");
    EXPECT_EQ(batch.isBatchVirtualJob(), true);
    EXPECT_EQ(batch.jobStatus(), JobStatus::pending);
    EXPECT_EQ(batch.batchType(), BatchType::files);
    EXPECT_EQ(batch.autoDetectNewFiles(), false);
    // With no chosen folder the batch has nothing to point to: the source folder is unset, while
    // the link is an empty string.
    EXPECT_EQ(batch.batchSourceFolderUrlStr(), std::nullopt);
    EXPECT_EQ(batch.urlStr(), "");
    EXPECT_EQ(batch.bookmarkData(), std::nullopt);

    ASSERT_EQ(jobs.files.size(), 2u);
    const TranscribeJob& talk = *jobs.files[0];
    const TranscribeJob& clip = *jobs.files[1];
    EXPECT_EQ(talk.title(), "talk.mp3");
    EXPECT_EQ(talk.type(), JobType::audio);
    EXPECT_EQ(clip.title(), "clip.mp4");
    EXPECT_EQ(clip.type(), JobType::video);
    // Strictly less: both files are confirmed at the same instant, yet their creation times must
    // differ and follow the order of the request.
    EXPECT_LT(talk.dateCreated(), clip.dateCreated());
    for (const TranscribeJob* job : {&talk, &clip}) {
        EXPECT_EQ(job->jobStatus(), JobStatus::queued);
        EXPECT_EQ(job->urlStr(), folder + "/" + job->title());
        EXPECT_EQ(job->url(), QUrl::fromLocalFile(job->urlStr()));
        EXPECT_EQ(job->batchId(), "20260115102030");
        EXPECT_EQ(job->translateEngine(), TranslateEngine::deepL);
    }
    for (const TranscribeJob* job : {&batch, &talk, &clip}) {
        // The job start finds a job's model by the row's display name.
        EXPECT_EQ(job->model(), "Whisper Tiny");
        EXPECT_EQ(job->language(), "en");
        EXPECT_EQ(job->autoExport(), true);
        EXPECT_EQ(job->autoExportFormat(), "PDF,SRT");
        EXPECT_EQ(job->autoExportToSourcePath(), false);
        // The custom folder goes in as a file URL and is stored as a plain path, without the
        // scheme.
        EXPECT_EQ(job->autoExportFolderUrlStr(), "/srv/exports");
    }
}

TEST_F(BulkRequest, AFolderRequestWithoutWatchingMakesItsFileJobsNow)
{
    const BulkTranscriptionJobs jobs = BulkTranscriptionRequest::makeJobs(
        request(QUrl::fromLocalFile(folder), Location::sourceLocation(), false), confirmedAt, TranslateEngine::apple);

    EXPECT_EQ(jobs.batch->batchType(), BatchType::folder);
    EXPECT_EQ(jobs.batch->batchSourceFolderUrlStr(), folder);
    EXPECT_EQ(jobs.batch->autoDetectNewFiles(), false);
    EXPECT_EQ(jobs.batch->url(), QUrl::fromLocalFile(folder));
    ASSERT_EQ(jobs.files.size(), 2u);
    for (const auto& job : jobs.files) {
        EXPECT_EQ(job->autoExportToSourcePath(), true);
        // Exporting next to the source leaves the folder unset, so it can't be confused with a
        // custom location.
        EXPECT_EQ(job->autoExportFolderUrlStr(), std::nullopt);
    }
}

TEST_F(BulkRequest, AWatchedFolderRequestMakesOnlyTheBatchAndTheMonitorAddsTheFiles)
{
    BulkTranscriptionJobs jobs = BulkTranscriptionRequest::makeJobs(
        request(QUrl::fromLocalFile(folder), Location::sourceLocation(), true), confirmedAt, TranslateEngine::deepL);
    // The request still names two files, but a watched folder must ignore them here, or the
    // monitor's jobs would come on top of these.
    EXPECT_TRUE(jobs.files.empty());
    EXPECT_EQ(jobs.batch->autoDetectNewFiles(), true);
    registerJobs(std::move(jobs));

    FakeScheduler scheduler;
    TranscribeJobAutoDetectVM monitor(*jobList, scheduler);
    monitor.startAutoDetectTimer();
    // After two intervals the list must hold exactly three jobs: talk, clip and the batch. A file
    // added again in the second interval would raise that number.
    scheduler.advance(2 * TranscribeJobAutoDetectVM::interval);

    const QList<TranscribeJob*> listed = jobList->jobs();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0]->title(), "talk.mp3");
    EXPECT_EQ(listed[1]->title(), "clip.mp4");
    // The monitor is given only the list and the scheduler, and the config no longer exists, so
    // these choices must have been carried over from the batch job.
    for (const TranscribeJob* job : {listed[0], listed[1]}) {
        EXPECT_EQ(job->batchId(), "20260115102030");
        EXPECT_EQ(job->model(), "Whisper Tiny");
        EXPECT_EQ(job->language(), "en");
        EXPECT_EQ(job->autoExportFormat(), "PDF,SRT");
        EXPECT_EQ(job->autoExportToSourcePath(), true);
        EXPECT_EQ(job->jobStatus(), JobStatus::queued);
    }
}

} // namespace
