/*
 * Runs job fetching and deletion against a real store and real files in a private home folder. The
 * fixture makes a saved job with its media and converted audio, deletes it through the service,
 * and hands back the lines printed on the way. The tests then compare those lines, the files left
 * on disk and the records found after the store is reopened. Printed lines matter because the
 * service reports its failures there instead of returning them.
 */
#include "StoreFixture.h"

#include "model/FileUtils.h"
#include "model/SqliteDatabase.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeJobService.h"
#include "model/TranscribeSegment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class JobService : public StoreFixture {
protected:
    QString makeFile(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        return path;
    }

    // A saved job whose media file exists and whose converted audio has been made.
    TranscribeJob* makeJob(ModelContext& context, bool withConvertedAudio = true)
    {
        // Each call writes the same media path, so two jobs made here share one media file and
        // differ in their ids.
        const QString media = makeFile(home.path() + "/media/talk.mp3");
        auto* job = new TranscribeJob(JobType::audio, "talk.mp3", "", media);
        job->setUrl(QUrl::fromLocalFile(media));
        context.insert(job);
        // The segment needs no insert of its own: being made for a job that is already in the
        // context is enough for it to be saved.
        new TranscribeSegment("hello", job, 0, 1, 1, 0);
        // A false result from save means that it worked; a failure would give an error.
        EXPECT_FALSE(context.save());
        if (withConvertedAudio)
            makeFile(convertedAudio(*job));
        return job;
    }

    // The name is built from the job's id, so jobs for the same media still have separate audio
    // files. This must match the path the service uses, or the deletion tests would look at the
    // wrong file.
    QString convertedAudio(const TranscribeJob& job) const
    {
        return home.dataHome() + "/Quillmark/data/audio/" + job.id() + "-audio.wav";
    }

    QStringList deleteJob(ModelContext& context, TranscribeJob* job, bool deleteSourceFile)
    {
        // The capture surrounds just the deletion. Empty lines are dropped, so a silent deletion
        // comes back as an empty list.
        testing::internal::CaptureStdout();
        TranscribeJobService::deleteJobs(context, job, deleteSourceFile);
        return QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n', Qt::SkipEmptyParts);
    }
};

} // namespace

TEST_F(JobService, FetchGivesAnEmptyStoreAsAnEmptyListAndTheLaterJobFirst)
{
    auto context = openStore();
    EXPECT_TRUE(TranscribeJobService::fetchJobs(*context).isEmpty());
    auto* earlier = new TranscribeJob(JobType::audio, "earlier", "", "");
    context->insert(earlier);
    auto* later = new TranscribeJob(JobType::audio, "later", "", "");
    // Both jobs can be created within the same millisecond, so the second is moved 1 ms on to give
    // the sort a definite answer.
    later->setDateCreated(earlier->dateCreated().addMSecs(1));
    context->insert(later);
    ASSERT_FALSE(context->save());
    reopen(context);
    const QList<TranscribeJob*> jobs = TranscribeJobService::fetchJobs(*context);
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[0]->title(), "later");
}

TEST_F(JobService, AFailedFetchIsLoggedAndGivesNoJobs)
{
    auto context = openStore();
    context->insert(new TranscribeJob(JobType::audio, "t", "", ""));
    ASSERT_FALSE(context->save());
    {
        // A second connection renames the table behind the context's back, which makes the next
        // fetch fail. The inner scope ends that connection before the fetch runs.
        auto database = SqliteDatabase::open(storePath());
        ASSERT_FALSE(database.value()->execute("ALTER TABLE TranscribeJob RENAME TO GoneJob"));
    }
    testing::internal::CaptureStdout();
    EXPECT_TRUE(TranscribeJobService::fetchJobs(*context).isEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to fetch jobs: no such table: TranscribeJob\n");
}

TEST_F(JobService, DeletingWithTheFlagOffKeepsTheMediaAndRemovesTheAudioAndRecord)
{
    auto context = openStore();
    TranscribeJob* job = makeJob(*context);
    // Both paths are read before the deletion, so that the checks afterwards do not touch the job
    // object.
    const QString media = job->urlStr();
    const QString audio = convertedAudio(*job);
    EXPECT_EQ(deleteJob(*context, job, false), QStringList{"Audio file deleted " + QUrl::fromLocalFile(audio).toString()});
    EXPECT_TRUE(QFileInfo::exists(media));
    EXPECT_FALSE(QFileInfo::exists(audio));
    reopen(context);
    EXPECT_TRUE(context->fetchJobs().value().isEmpty());
    EXPECT_TRUE(context->fetchAll<TranscribeSegment>().value().isEmpty());
}

TEST_F(JobService, DeletingWithTheFlagOnRemovesTheMediaToo)
{
    auto context = openStore();
    TranscribeJob* job = makeJob(*context);
    const QString media = job->urlStr();
    const QStringList printed = deleteJob(*context, job, true);
    // The media is reported first and the converted audio second.
    ASSERT_EQ(printed.size(), 2);
    EXPECT_EQ(printed[0], "Associated file deleted: " + media);
    EXPECT_TRUE(printed[1].startsWith("Audio file deleted file://"));
    EXPECT_FALSE(QFileInfo::exists(media));
}

TEST_F(JobService, AJobWithoutAudioOrResolvableMediaIsStillRemovedInSilence)
{
    auto context = openStore();
    TranscribeJob* job = makeJob(*context, false);
    // The job still has its bookmark, but the file behind it is gone, so the address no longer
    // resolves. Even with the flag on there is nothing to delete and nothing to print.
    ASSERT_TRUE(QFile::remove(job->urlStr()));
    EXPECT_TRUE(deleteJob(*context, job, true).isEmpty());
    reopen(context);
    EXPECT_TRUE(context->fetchJobs().value().isEmpty());
}

TEST_F(JobService, AnUnavailableAudioFolderLeavesTheJobInPlace)
{
    auto context = openStore();
    TranscribeJob* job = makeJob(*context, false);
    // A plain file takes the place of the audio folder, so the folder can be neither used nor
    // created.
    makeFile(home.dataHome() + "/Quillmark/data/audio");
    const QStringList printed = deleteJob(*context, job, false);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].startsWith("Failed to delete jobs: ")) << printed[0].toStdString();
    // The failure must come before the record is touched: the job still belongs to its context,
    // and the reopened store still holds it.
    EXPECT_EQ(job->modelContext(), context.get());
    reopen(context);
    EXPECT_EQ(context->fetchJobs().value().size(), 1);
}

TEST_F(JobService, DeletingAJobRemovesThePartsItsKilledConversionsLeftAndNoOthers)
{
    auto context = openStore();
    TranscribeJob* job = makeJob(*context);
    TranscribeJob* other = makeJob(*context);
    // A part file is named after the converted audio with a random piece and .part added. The two
    // jobs differ only by the id in that name, so a looser match would also take the other job's
    // file.
    const QString ours = makeFile(convertedAudio(*job) + ".a1B2c3.part");
    const QString theirs = makeFile(convertedAudio(*other) + ".x9Y8z7.part");
    deleteJob(*context, job, false);
    EXPECT_FALSE(QFileInfo::exists(ours));
    EXPECT_TRUE(QFileInfo::exists(theirs));
    EXPECT_TRUE(QFileInfo::exists(convertedAudio(*other)));
}
