/*
 * Exercises the job list that hands out view models, deletes jobs and batches, and loads or takes
 * in stored jobs. Deletion happens in two stages: the list changes at once, while the store and
 * the discarded objects follow on a later turn of the event loop, which settle() runs by hand.
 * Tests therefore look at listed() right away and at stored() after settling. Because loading
 * happens when jobList() is first called, jobs meant to be found by it are added before that call.
 */
#include "PipelineFixture.h"

#include "ai/AIChatVM.h"
#include "engines/runners/AppleTranscribeVM.h"
#include "engines/runners/MarlowaveTranscribeVM.h"
#include "engines/runners/SottovoxTranscribeVM.h"
#include "engines/runners/SpeakerDiarizationVM.h"
#include "engines/whispercpp/WhisperCppTranscribeVM.h"
#include "model/Bookmark.h"
#include "model/TranscribeSegment.h"
#include "pipeline/StoredJobs.h"
#include "processing/SubtitleReflowVM.h"
#include "processing/TranslationVM.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

namespace {

class TranscribeJobListTest : public PipelineFixture {
protected:
    // Writes a small real file, so that tests can tell by its presence whether a deletion touched
    // the media.
    QString file(const QString& name)
    {
        const QString path = home.path() + "/media/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile made(path);
        EXPECT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("media");
        return path;
    }

    // A batch record and its members, all saved, with the members' media on disk.
    struct Batch {
        TranscribeJob* record;
        QList<TranscribeJob*> members;
    };
    Batch batch(int members)
    {
        // Record and members are tied together by the same batch id, and the virtual flag marks
        // the record. Its path is a plain file called "folder", which lets the tests check that
        // deleting a batch leaves it there.
        Batch made{addJob("Folder", file("folder"), JobStatus::completed), {}};
        made.record->setIsBatchVirtualJob(true);
        made.record->setBatchId(QString("batch-1"));
        for (int i = 0; i < members; ++i) {
            TranscribeJob* member = addJob(QString("member %1").arg(i), file(QString("member%1.mp3").arg(i)),
                                           JobStatus::completed);
            member->setBatchId(QString("batch-1"));
            made.members.append(member);
        }
        EXPECT_FALSE(context->save());
        return made;
    }

    // Reads the list directly, so jobList() must have been called before. Titles are sorted
    // because these checks are about membership; the tests that care about order read list->jobs()
    // themselves.
    QStringList listed() const
    {
        QStringList titles;
        for (const TranscribeJob* job : list->jobs())
            titles.append(job->title());
        titles.sort();
        return titles;
    }

    // Titles of the jobs a second connection finds in the store file.
    QStringList stored()
    {
        // A connection of its own shows what has reached the file, whatever the running context
        // still holds.
        Result<std::unique_ptr<ModelContext>> reader =
            ModelContext::open(home.dataHome() + "/Quillmark/default.store", secrets);
        EXPECT_TRUE(reader.ok());
        QStringList titles;
        for (const TranscribeJob* job : reader.value()->fetchJobs().value())
            titles.append(job->title());
        titles.sort();
        return titles;
    }

    // Runs the deletions and deferred deletes waiting on the event loop.
    void settle()
    {
        // The order matters: the first call runs the waiting deletions, which may in turn schedule
        // objects for deleteLater(). Outside a running event loop processEvents() leaves such
        // DeferredDelete events waiting, so the second call delivers them.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST_F(TranscribeJobListTest, EachKindOfViewModelIsMadeOncePerJob)
{
    TranscribeJob* job = addJob("Talk", file("talk.mp3"), JobStatus::completed);
    TranscribeJobListVM& registry = jobList();
    TranscribeJobVM* viewModel = registry.getTranscribeJobVM(job);

    EXPECT_EQ(registry.getTranscribeJobVM(job), viewModel);
    // The four engine runners are the very objects that the job's main view model holds, so
    // cancelling through either route reaches the same runner.
    EXPECT_EQ(registry.getSottovoxTranscribeVM(job), viewModel->engines().sottovoxTranscribeVM);
    EXPECT_EQ(registry.getMarlowaveTranscribeVM(job), viewModel->engines().marlowaveTranscribeVM);
    EXPECT_EQ(registry.getWhisperCppTranscribeVM(job), viewModel->engines().whisperCppTranscribeVM);
    EXPECT_EQ(registry.getAppleTranscribeVM(job), viewModel->engines().appleTranscribeVM);
    // These kinds are not compared with the main view model; two calls in a row must simply give
    // the same object.
    EXPECT_EQ(registry.getTranslationVM(job), registry.getTranslationVM(job));
    EXPECT_EQ(registry.getSpeakerDiarizationVM(job), registry.getSpeakerDiarizationVM(job));
    EXPECT_EQ(registry.getAIChatVM(job), registry.getAIChatVM(job));
    EXPECT_EQ(registry.getSubtitleReflowVM(job), registry.getSubtitleReflowVM(job));
    EXPECT_EQ(viewModel->transcribeJob(), job);
    EXPECT_TRUE(viewModel->isRightPanelVisible());
    EXPECT_EQ(viewModel->selectedMode(), ViewMode::source);
    EXPECT_EQ(viewModel->selectedModel(), nullptr);
    EXPECT_FALSE(viewModel->selectedLanguage().has_value());
    EXPECT_EQ(viewModel->currentMatchIndex(), 0);
}

TEST_F(TranscribeJobListTest, RemovingAJobsViewModelsStopsItsRunnersAndDropsThemAll)
{
    TranscribeJob* job = addJob("Talk", file("talk.mp3"), JobStatus::completed);
    TranscribeJob* other = addJob("Other", file("other.mp3"), JobStatus::completed);
    TranscribeJobListVM& registry = jobList();
    // A QPointer turns null when its object is destroyed, which makes the deletion visible without
    // touching freed memory.
    const QList<QPointer<QObject>> made = {
        registry.getTranscribeJobVM(job), registry.getSottovoxTranscribeVM(job), registry.getMarlowaveTranscribeVM(job),
        registry.getWhisperCppTranscribeVM(job), registry.getAppleTranscribeVM(job), registry.getTranslationVM(job),
        registry.getSpeakerDiarizationVM(job), registry.getAIChatVM(job), registry.getSubtitleReflowVM(job)};
    QPointer<TranscribeJobVM> kept = registry.getTranscribeJobVM(other);
    MarlowaveTranscribeVM* parakeet = registry.getMarlowaveTranscribeVM(job);

    const QStringList lines = printedBy([&] { registry.removeJobVMs(job->id()); });
    EXPECT_TRUE(lines.contains("Cancelling transcription"));
    // Read through a plain pointer, which works because the removed view models are not destroyed
    // until settle() runs.
    EXPECT_TRUE(parakeet->isCancelled());
    settle();
    for (const QPointer<QObject>& viewModel : made)
        EXPECT_TRUE(viewModel.isNull());
    EXPECT_FALSE(kept.isNull());
    // Asking again after the removal makes a new view model, as the job itself is still listed.
    EXPECT_NE(registry.getTranscribeJobVM(job), nullptr);
    registry.removeJobVMs("no such job");
    // Removing view models leaves the jobs alone, and an unknown id has no effect.
    EXPECT_EQ(registry.jobs().size(), 2);
}

TEST_F(TranscribeJobListTest, DeletingBatchMembersTakesTheBatchRecordWithTheLastOne)
{
    const Batch folder = batch(3);
    addJob("Loose", file("loose.mp3"), JobStatus::completed);
    TranscribeJobListVM& registry = jobList();

    struct Step {
        int member;
        QStringList listed;
    };
    // Each step deletes one member and names what stays. The record "Folder" survives the first
    // two steps and goes together with the third member, leaving only the job outside the batch.
    const Step steps[] = {
        {0, {"Folder", "Loose", "member 1", "member 2"}},
        {1, {"Folder", "Loose", "member 2"}},
        {2, {"Loose"}},
    };
    // Holds the titles the store should still have before each settle(). In the first step that is
    // all five, although the list is already down to four.
    QStringList before = listed();
    for (const Step& step : steps) {
        registry.deleteJob(folder.members[step.member]->id(), false);
        EXPECT_EQ(listed(), step.listed);
        EXPECT_EQ(stored(), before) << "the store follows on a later turn of the event loop";
        settle();
        EXPECT_EQ(stored(), step.listed);
        before = step.listed;
    }
    // The deletions passed false for the files, so the media stays on disk although the records
    // are gone.
    EXPECT_TRUE(QFile::exists(home.path() + "/media/folder"));
    EXPECT_TRUE(QFile::exists(home.path() + "/media/member0.mp3"));
    registry.deleteJob("no such job", true);
    EXPECT_EQ(listed(), QStringList{"Loose"});
}

TEST_F(TranscribeJobListTest, DeletingAJobOutsideABatchRemovesOnlyItAndItsFilesWhenAsked)
{
    TranscribeJob* talk = addJob("Talk", file("talk.mp3"), JobStatus::completed);
    addJob("Other", file("other.mp3"), JobStatus::completed);
    // Here the flag is true, so the job's own media goes too, while the other job's file must
    // stay.
    jobList().deleteJob(talk->id(), true);
    settle();
    EXPECT_EQ(listed(), QStringList{"Other"});
    EXPECT_EQ(stored(), QStringList{"Other"});
    EXPECT_FALSE(QFile::exists(home.path() + "/media/talk.mp3"));
    EXPECT_TRUE(QFile::exists(home.path() + "/media/other.mp3"));
}

TEST_F(TranscribeJobListTest, DeletingABatchTakesItsMembersMediaButNotItsFolder)
{
    const Batch folder = batch(2);
    addJob("Loose", file("loose.mp3"), JobStatus::completed);
    TranscribeJobListVM& registry = jobList();

    // The call takes the id of the batch record. Given a member's id it changes nothing, so the
    // record, two members and "Loose" still make four.
    registry.deleteBatch(folder.members[0]->id(), true);
    EXPECT_EQ(listed().size(), 4) << "a member's id is not a batch";

    registry.deleteBatch(folder.record->id(), true);
    EXPECT_EQ(listed(), QStringList{"Loose"});
    settle();
    EXPECT_EQ(stored(), QStringList{"Loose"});
    EXPECT_FALSE(QFile::exists(home.path() + "/media/member0.mp3"));
    EXPECT_FALSE(QFile::exists(home.path() + "/media/member1.mp3"));
    // The record's own path is spared even though files were to be deleted.
    EXPECT_TRUE(QFile::exists(home.path() + "/media/folder"));
}

TEST_F(TranscribeJobListTest, LoadingRenewsBookmarksOfMediaStillAtTheirPath)
{
    const QString moved = file("moved.mp3");
    TranscribeJob* present = addJob("Present", file("present.mp3"), JobStatus::completed);
    TranscribeJob* gone = addJob("Gone", moved, JobStatus::completed, QDateTime(QDate(2026, 1, 15), QTime(10, 0)));
    const QString renamed = file("renamed.mp3");
    // The bookmark now points at renamed.mp3 while the path still names present.mp3, which exists.
    // Loading is expected to trust the path and make a new bookmark from it.
    present->setBookmarkData(Bookmark::create(QUrl::fromLocalFile(renamed)).value());
    // The opposite case: nothing lies at the path, so the old bookmark is the one remaining trace
    // of the media and must be kept.
    gone->setUrlStr(home.path() + "/media/nowhere.mp3");
    ASSERT_FALSE(context->save());
    // Copied before loading, so the comparison below has the untouched bytes.
    const QByteArray goneBookmark = *gone->bookmarkData();

    // Called for its effect: making the list loads the jobs and renews the bookmarks.
    jobList();
    EXPECT_EQ(present->url(), QUrl::fromLocalFile(home.path() + "/media/present.mp3"));
    EXPECT_EQ(gone->bookmarkData(), goneBookmark);
    EXPECT_EQ(list->jobs().first(), gone) << "newest first";
}

// A job another program stored (the command line, on its own connection) joins the running list once, in
// creation order, with its segments; an unknown id changes nothing.
TEST_F(TranscribeJobListTest, AJobStoredByAnotherProgramJoinsTheListOnce)
{
    addJob("Older", file("older.mp3"), JobStatus::completed, QDateTime(QDate(2026, 1, 10), QTime(9, 0)));
    addJob("Newer", file("newer.mp3"), JobStatus::completed, QDateTime(QDate(2026, 1, 20), QTime(9, 0)));
    TranscribeJobListVM& registry = jobList();
    QString storedId;
    {
        // The inner scope closes this connection before the list looks for the job, as if the
        // other program had ended.
        Result<std::unique_ptr<ModelContext>> other = ModelContext::open(context->storePath());
        ASSERT_TRUE(other.ok());
        auto* job = new TranscribeJob(JobType::audio, "From the command line", "", home.path() + "/media/cli.wav");
        job->setDateCreated(QDateTime(QDate(2026, 1, 15), QTime(9, 0)));
        job->setJobStatus(JobStatus::completed);
        other.value()->insert(job);
        new TranscribeSegment("Stored elsewhere.", job, 0.0f, 1.0f, 1.0f, 0);
        ASSERT_FALSE(other.value()->save());
        // Copied out because the job belongs to the connection that is about to close.
        storedId = job->id();
    }

    StoredJobs::list(registry, "no-such-job");
    EXPECT_EQ(list->jobs().size(), 2);
    // Called twice on purpose: the second call must find the job already listed and not add it
    // again.
    StoredJobs::list(registry, storedId);
    StoredJobs::list(registry, storedId);

    QStringList titles;
    for (const TranscribeJob* job : list->jobs())
        titles.append(job->title());
    // Newest first: the 15 January job lands between those of the 20th and the 10th instead of at
    // either end.
    EXPECT_EQ(titles, (QStringList{"Newer", "From the command line", "Older"}));
    TranscribeJob* added = list->jobs()[1];
    // Guards first() below, which needs a list that is not empty.
    ASSERT_EQ(added->orderedSegments().size(), 1);
    EXPECT_EQ(added->orderedSegments().first()->text(), "Stored elsewhere.");
}
