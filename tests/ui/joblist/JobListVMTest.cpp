/*
 * Runs the view models of the job list and the main window by calling them directly, with no QML
 * loaded, and reads back rows, titles, statuses and signals. Two fixtures build on each other: one
 * makes a list view model over the pipeline fixture's jobs, the other a main window view model
 * over the same jobs, each on first use. Time passes through scheduler->advance(), so the search
 * delay and the steps of a deletion need it before their result can be read, and closing a sheet
 * needs processEvents() too. Static functions are checked by tables without a fixture.
 */
#include "FakeScheduler.h"
#include "PipelineFixture.h"

#include "model/SystemSettingVM.h"
#include "pipeline/TranscribeJobListVM.h"
#include "ui/intake/BulkHandOff.h"
#include "ui/intake/MediaImport.h"
#include "ui/joblist/JobListVM.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/shell/MainWindowVM.h"
#include "ui/shell/SheetPresenter.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class JobListVMTest : public PipelineFixture {
protected:
    // Made on the first call and the same object from then on, so a spy on it, its selection and
    // its search text hold for the whole test. As a member of the derived class it is destroyed
    // before the base fixture's members.
    JobListVM& vm()
    {
        if (!m_vm)
            m_vm = std::make_unique<JobListVM>(jobList(), *scheduler);
        return *m_vm;
    }
    // A member is tied to its batch by nothing but the id string they share. The path is built
    // from the title ("m1" gives "/nowhere/m1.wav") and need not exist.
    TranscribeJob* addMember(const QString& title, const QString& batchId, JobStatus status)
    {
        TranscribeJob* job = addJob(title, "/nowhere/" + title + ".wav", status);
        job->setBatchId(batchId);
        return job;
    }
    // A batch header is a job too: flagged as virtual, with no media path, and carrying the id its
    // members carry. It therefore counts in listed() beside them.
    TranscribeJob* addBatch(const QString& batchId)
    {
        TranscribeJob* batch = addJob("Bulk Export - " + batchId, "", JobStatus::pending);
        batch->setIsBatchVirtualJob(true);
        batch->setBatchId(batchId);
        return batch;
    }
    // Runs the deletion steps, one per turn, to the end.
    void finishDeletion()
    {
        // advance(0ms) runs what is due without letting time pass. The cap of 20 turns makes a
        // deletion that never ends fail a later expectation instead of hanging the test.
        for (int turn = 0; turn < 20 && vm().isDeletingJobs(); ++turn)
            scheduler->advance(0ms);
        // Qt's own event queue is separate from the scheduler's turns, so it is emptied here
        // before the test reads the list.
        QCoreApplication::processEvents();
    }
    // Titles of the jobs that pass the current filters, in list order. Batch headers appear under
    // their own titles, and members appear even while their batch is collapsed.
    QStringList listedTitles()
    {
        QStringList titles;
        for (TranscribeJob* job : vm().listed())
            titles.append(job->title());
        return titles;
    }

    std::unique_ptr<JobListVM> m_vm;
};

TEST_F(JobListVMTest, SearchAppliesOnce300msAfterTheLastKeystroke)
{
    addJob("alpha", "/a.wav", JobStatus::completed);
    addJob("beta", "/b.wav", JobStatus::completed);
    QSignalSpy applied(&vm(), &JobListVM::debouncedSearchTextChanged);

    // Each keystroke starts the 300 ms wait afresh. The keys fall at 0, 200 and 400 ms, so nothing
    // is applied at 699 ms and one signal comes at 700 ms; without the restart the first would
    // have come at 300 ms.
    vm().setSearchText("a");
    scheduler->advance(200ms);
    vm().setSearchText("al");
    scheduler->advance(200ms);
    vm().setSearchText("alp");
    scheduler->advance(299ms);
    EXPECT_EQ(applied.count(), 0);
    EXPECT_EQ(listedTitles().size(), 2);
    scheduler->advance(1ms);
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(listedTitles(), QStringList{"alpha"});

    // Clearing the text is given the same 300 ms, after which both jobs are listed again.
    vm().setSearchText("");
    scheduler->advance(300ms);
    EXPECT_EQ(listedTitles().size(), 2);
}

TEST_F(JobListVMTest, AStatusChangeRedrawsItsLinesWithoutRebuilding)
{
    TranscribeJob* running = addJob("running", "/r.wav", JobStatus::running);
    addJob("other", "/o.wav", JobStatus::completed);
    // The spies are attached after both jobs are in the list, so the changes made while filling it
    // are not counted.
    QSignalSpy resets(vm().rows(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(vm().rows(), &QAbstractItemModel::dataChanged);

    running->setJobStatus(JobStatus::completed);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    // The spy keeps the arguments of each emission; the first argument of dataChanged is the top
    // left index of the changed range, which leads back to the job.
    const QModelIndex line = changes.first().first().toModelIndex();
    EXPECT_EQ(vm().rows()->data(line, JobRowModel::jobRole).value<QObject*>(), running);

    // Leaving the status filter's set does regroup.
    vm().setSelectedStatusIndex(int(JobListVM::statusMenu().indexOf("Completed")));
    // Choosing the filter may itself rebuild the rows, so the count starts again from zero. The
    // job then goes from completed to failed, drops out of the "Completed" set, and the one reset
    // counted is its own.
    resets.clear();
    running->setJobStatus(JobStatus::failed);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(listedTitles(), QStringList{"other"});
}

TEST_F(JobListVMTest, SelectAllCountsListedJobsAndDeletionSkipsTheRunningOne)
{
    addJob("one", "/1.wav", JobStatus::completed);
    addJob("two", "/2.wav", JobStatus::running);
    addJob("three", "/3.wav", JobStatus::failed);
    vm().setIsSelectionEnabled(true);
    EXPECT_FALSE(vm().isAllSelected());
    // Selecting all takes the running job as well, hence 3. The running job is spared when
    // deleting, not when selecting.
    vm().setIsAllSelected(true);
    EXPECT_EQ(vm().selectedCount(), 3);
    EXPECT_TRUE(vm().isAllSelected());

    // This only asks: no job goes until confirmDelete(), and cancelDelete() leaves the jobs and
    // the selection as they were.
    vm().deleteSelectedJobs();
    EXPECT_TRUE(vm().showDeleteConfirmation());
    vm().cancelDelete();
    EXPECT_EQ(vm().selectedCount(), 3) << "cancelling keeps the selection";

    vm().deleteSelectedJobs();
    // The deletion is spread over scheduler turns, so right after the confirmation it is still
    // under way and the flag can be seen set.
    vm().confirmDelete(false);
    EXPECT_TRUE(vm().isDeletingJobs());
    finishDeletion();
    EXPECT_FALSE(vm().isDeletingJobs());
    EXPECT_EQ(listedTitles(), QStringList{"two"});
    // The kept job "two" loses its selection too, though it is still listed, while selection mode
    // stays on for a further choice.
    EXPECT_EQ(vm().selectedCount(), 0);
    EXPECT_TRUE(vm().isSelectionEnabled());

    // Selects the one job left, then leaves selection mode, which must empty the selection so that
    // no hidden choice remains.
    vm().setIsAllSelected(true);
    vm().setIsSelectionEnabled(false);
    EXPECT_EQ(vm().selectedCount(), 0);
}

TEST_F(JobListVMTest, ABatchWithARunningMemberIsKept)
{
    TranscribeJob* batch = addBatch("20260115090000");
    TranscribeJob* member = addMember("member", "20260115090000", JobStatus::running);
    addMember("done", "20260115090000", JobStatus::completed);
    TranscribeJob* idleBatch = addBatch("20260115090001");
    addMember("idle", "20260115090001", JobStatus::queued);
    // Two headers and three members make 5. Neither batch was expanded, so listed() counts jobs,
    // not the rows on show.
    ASSERT_EQ(vm().listed().size(), 5);

    // Deleting a header asks for its whole batch. One running member is enough to keep all three
    // records, the completed "done" among them, so the count stays at 5.
    vm().requestDelete(batch);
    vm().confirmDelete(false);
    finishDeletion();
    EXPECT_EQ(vm().listed().size(), 5) << "the running member's record and its batch stay";
    EXPECT_EQ(member->jobStatus(), JobStatus::running);

    // Nothing runs in the second batch, so its header and its queued member both go and 5 becomes
    // 3.
    vm().requestDelete(idleBatch);
    vm().confirmDelete(false);
    finishDeletion();
    QStringList titles = listedTitles();
    // Sorted because the check is about which jobs are left, not about their order.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Bulk Export - 20260115090000", "done", "member"}));
}

TEST_F(JobListVMTest, ExpansionSurvivesRefiltering)
{
    addBatch("B");
    addMember("m1", "B", JobStatus::queued);
    // Counts the rows of one kind in the model. Unlike listed(), the rows leave out the members of
    // a collapsed batch, so this tells whether the batch is open.
    const auto countOf = [&](JobRowKind::Kind kind) {
        return std::count_if(vm().rows()->rows().cbegin(), vm().rows()->rows().cend(),
                             [kind](const JobRow& row) { return row.kind == kind; });
    };
    EXPECT_EQ(countOf(JobRowKind::member), 0);
    vm().toggleBatch("B");
    EXPECT_EQ(countOf(JobRowKind::member), 1);
    // A search with no match takes the header's row away as well, so the open state has to be kept
    // by batch id and not in the row.
    vm().setSearchText("no such job");
    scheduler->advance(300ms);
    EXPECT_TRUE(vm().isEmpty());
    vm().setSearchText("");
    scheduler->advance(300ms);
    EXPECT_EQ(countOf(JobRowKind::member), 1);
    // One more toggle closes the batch, which shows that it really counted as open after the
    // search.
    vm().toggleBatch("B");
    EXPECT_EQ(countOf(JobRowKind::member), 0);
}

TEST(MediaImportTest, StatusBySettingAndCount)
{
    struct Case {
        std::optional<bool> setting;
        qsizetype count;
        JobStatus status;
    };
    // An unset setting acts like true. With the setting at false a single file waits as pending,
    // but two files are queued all the same.
    for (const Case& c : {Case{std::nullopt, 1, JobStatus::queued}, Case{true, 1, JobStatus::queued},
                          Case{false, 1, JobStatus::pending}, Case{false, 2, JobStatus::queued},
                          Case{true, 3, JobStatus::queued}})
        EXPECT_EQ(MediaImport::importStatus(c.setting, c.count), c.status) << c.count;
}

class MainWindowVMTest : public JobListVMTest {
protected:
    MainWindowVM& window()
    {
        // Made on the first call, which lets a test change the settings before the window's view
        // model exists.
        if (!m_window)
            m_window = std::make_unique<MainWindowVM>(jobList(), *settings, globalContext, *scheduler, sheets);
        return *m_window;
    }
    // The window's view model is handed these two objects, so they are declared before it: members
    // are destroyed in reverse order, and it goes first.
    GlobalContextVM globalContext;
    SheetPresenter sheets;
    std::unique_ptr<MainWindowVM> m_window;
};

TEST_F(MainWindowVMTest, DropsTakeOnlyMediaSwitchToFilesAndNameWhatTheyRefuse)
{
    const QString wav = speechFile("hello", "wav");
    const QString text = home.path() + "/notes.txt";
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not media");
    file.close();
    QSignalSpy refusals(&window(), &MainWindowVM::importRefused);

    // Nothing here can be imported, so the call returns false and no job is made, yet the category
    // still moves from "recordings" to "files". The three reasons come in one signal, in the order
    // of the drop; the web address is named in full, the others by file name.
    window().setSelectedCategory("recordings");
    EXPECT_FALSE(window().importDroppedUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(home.path()),
                                             QUrl("https://example.org/a.wav")}));
    EXPECT_EQ(window().selectedCategory(), "files");
    EXPECT_TRUE(jobList().jobs().isEmpty());
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.takeFirst().first().toString(),
              "3 items not imported:\n"
              "notes.txt: it is not an audio or video file (plain text document)\n" +
                  QFileInfo(home.path()).fileName() +
                  ": it is a folder (Bulk Transcription transcribes the media in a folder)\n"
                  "https://example.org/a.wav: only files on this computer can be imported");

    // From "all" the category does not change. With a single refusal the text is one line without
    // a count.
    window().setSelectedCategory("all");
    EXPECT_TRUE(window().importDroppedUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(wav)}));
    EXPECT_EQ(window().selectedCategory(), "all");
    ASSERT_EQ(refusals.size(), 1);
    // takeFirst() also empties the spy, so the check after the last drop sees that drop's signals
    // alone.
    EXPECT_EQ(refusals.takeFirst().first().toString(),
              "Not imported: notes.txt: it is not an audio or video file (plain text document)");
    ASSERT_EQ(jobList().jobs().size(), 1);
    TranscribeJob* job = jobList().jobs().first();
    EXPECT_EQ(job->title(), "hello.wav");
    EXPECT_EQ(job->type(), JobType::audio);
    EXPECT_EQ(job->jobStatus(), JobStatus::queued);
    EXPECT_EQ(window().currentJob(), job) << "one new job opens its page";
    // The duration is filled in some time after the job is made, so the test waits for it; an
    // unset one counts as 0, not ready yet.
    EXPECT_TRUE(waitUntil([&] { return job->duration().value_or(0) > 0; }));

    // The same file again is taken like a new one.
    EXPECT_TRUE(window().importDroppedUrls({QUrl::fromLocalFile(wav)}));
    EXPECT_TRUE(refusals.isEmpty()) << "media alone make no toast";
}

// Files picked in the import dialog are sorted the same way: a pipe or a file that is gone makes no job,
// and the toast says why for each.
TEST_F(MainWindowVMTest, ImportingSomethingOtherThanMediaNamesEachAndMakesNoJob)
{
    // The name ends like an audio file, so the suffix alone would let it through. Opening a pipe
    // for reading blocks until a writer comes, so it has to be recognised by its kind, not by its
    // content.
    const QString pipe = home.path() + "/talk.mp3";
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString wav = speechFile("kept", "wav");
    QSignalSpy refusals(&window(), &MainWindowVM::importRefused);
    // The result is the number of jobs made: three files given, one taken.
    EXPECT_EQ(window().importFiles({QUrl::fromLocalFile(pipe), QUrl::fromLocalFile(home.path() + "/gone.wav"),
                                    QUrl::fromLocalFile(wav)}),
              1);
    ASSERT_EQ(jobList().jobs().size(), 1);
    EXPECT_EQ(jobList().jobs().first()->title(), "kept.wav");
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.first().first().toString(),
              "2 items not imported:\n"
              "talk.mp3: it is not a regular file but a pipe, socket or device\n"
              "gone.wav: the file does not exist");
}

// Files handed over one at a time (a second launch each) open their pages in turn; one Back returns to the
// list, however many came.
TEST_F(MainWindowVMTest, OneBackLeavesTheLastOfSeveralOpenedJobs)
{
    // With automatic start off, a single imported file waits as pending, so none of the three is
    // queued while the pages open.
    settings->setAutoStartTranscribeOnImport(false);
    for (const char* name : {"one", "two", "three"}) {
        ASSERT_TRUE(window().importDroppedUrls({QUrl::fromLocalFile(speechFile(name, "wav"))}));
        auto* shown = qobject_cast<TranscribeJob*>(window().currentJob());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title(), QString(name) + ".wav");
    }
    // Each new page takes the place of the one before. Were they stacked, closing "three" would
    // bring "two" back instead of null.
    window().closeJob();
    EXPECT_EQ(window().currentJob(), nullptr);
}

TEST_F(MainWindowVMTest, ImportOrderAndPendingSingleFile)
{
    settings->setAutoStartTranscribeOnImport(false);
    const QString first = speechFile("first", "wav");
    const QString second = speechFile("second", "wav");
    EXPECT_EQ(window().importFiles({QUrl::fromLocalFile(first)}), 1);
    EXPECT_EQ(jobList().jobs().first()->jobStatus(), JobStatus::pending);
    // The single import has opened its job's page. It must be closed here, or the check that two
    // files open no page would find this one.
    window().closeJob();

    // Importing first.wav again makes a second job for it, hence 3 in all. Each job goes to the
    // front of the list, so the file given last comes first, and two files are queued although
    // automatic start is off.
    EXPECT_EQ(window().importFiles({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}), 2);
    EXPECT_EQ(window().currentJob(), nullptr) << "several jobs stay on the list";
    ASSERT_EQ(jobList().jobs().size(), 3);
    EXPECT_EQ(jobList().jobs()[0]->title(), "second.wav");
    EXPECT_EQ(jobList().jobs()[1]->title(), "first.wav");
    EXPECT_EQ(jobList().jobs()[0]->jobStatus(), JobStatus::queued);
}

TEST(MainWindowThemeTest, ToggleTable)
{
    struct Case {
        const char* theme;
        bool dark;
        const char* next;
    };
    // "auto" goes to the opposite of the look shown at the moment, which the flag gives. An empty
    // or unknown name goes to "auto", and so does "Dark", as case counts.
    for (const Case& c : {Case{"light", false, "dark"}, Case{"dark", true, "light"}, Case{"auto", true, "light"},
                          Case{"auto", false, "dark"}, Case{"", false, "auto"}, Case{"Dark", true, "auto"}})
        EXPECT_EQ(MainWindowVM::nextTheme(c.theme, c.dark), c.next) << c.theme;
}

} // namespace

namespace {

TEST(BulkHandOffTest, BatchIdsStayUnique)
{
    // A free id is returned unchanged. A taken one gets the first free number counting from 2, so
    // with the plain id and "-2" in use the next is "-3".
    EXPECT_EQ(BulkHandOff::uniqueBatchId("20260115090000", {}), "20260115090000");
    EXPECT_EQ(BulkHandOff::uniqueBatchId("20260115090000", {"20260115090000"}), "20260115090000-2");
    EXPECT_EQ(BulkHandOff::uniqueBatchId("20260115090000", {"20260115090000", "20260115090000-2"}), "20260115090000-3");
}

TEST_F(MainWindowVMTest, TwoConfirmationsInOneSecondMakeTwoBatches)
{
    const QString first = speechFile("first", "wav");
    const QString second = speechFile("second", "wav");
    BulkTranscriptionConfig config;
    config.files = {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)};
    config.exportFormats.plainText = true;
    config.exportFormats.srt = true;
    config.exportLocation = BulkTranscriptionConfig::ExportLocation::custom(QUrl::fromLocalFile(home.path() + "/out"));
    // The two confirmations fall at 9:00:00.100 and 9:00:00.600. The id goes down to whole
    // seconds, so both would get 20260115090000 if the second were not numbered.
    const QDateTime confirmed(QDate(2026, 1, 15), QTime(9, 0, 0, 100));
    window().createBulkExportJob(config, confirmed);
    window().createBulkExportJob(config, confirmed.addMSecs(500));

    const QList<TranscribeJob*> jobs = jobList().jobs();
    // Each confirmation makes a header and two members, 6 in all. The header is added first and
    // each job goes to the front, so every batch reads second file, first file, header, and the
    // later batch stands above the earlier.
    ASSERT_EQ(jobs.size(), 6);
    EXPECT_EQ(jobs[0]->title(), "second.wav");
    EXPECT_EQ(jobs[0]->batchId(), "20260115090000-2");
    EXPECT_EQ(jobs[2]->title(), "Bulk Export - 20260115090000-2");
    EXPECT_EQ(jobs[2]->batchId(), "20260115090000-2");
    EXPECT_EQ(jobs[3]->batchId(), "20260115090000");
    EXPECT_EQ(jobs[5]->title(), "Bulk Export - 20260115090000");
    for (TranscribeJob* job : jobs) {
        EXPECT_EQ(job->autoExportFormat(), "Text,SRT");
        EXPECT_EQ(job->autoExportToSourcePath(), false);
        // The folder is kept as a plain path, without the file scheme of the URL it was given as.
        EXPECT_EQ(job->autoExportFolderUrlStr(), home.path() + "/out");
    }
    // The members are queued for work while their header stays pending.
    EXPECT_EQ(jobs[0]->jobStatus(), JobStatus::queued);
    EXPECT_EQ(jobs[2]->jobStatus(), JobStatus::pending);
    EXPECT_EQ(window().currentJob(), nullptr);
}

} // namespace

#include "ui/export/BatchExportViewVM.h"
#include "ui/export/TranscribeExportViewVM.h"

#include <QQmlEngine>

namespace {

// The selection bar's batch export and a row's "Export Transcript" alike.
TEST_F(JobListVMTest, TheExportSheetsViewModelIsOwnedAndOutlivesItsSheet)
{
    addJob("one", "/1.wav", JobStatus::completed);
    TranscribeJob* two = addJob("two", "/2.wav", JobStatus::completed);
    vm().setIsSelectionEnabled(true);
    vm().setIsAllSelected(true);
    // The sheet is read through a function each time because closing it changes what the view
    // model returns.
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<void()> close;
        std::function<QObject*()> sheet;
    };
    const Case cases[] = {
        {"batch", [&] { vm().openBatchExport(); }, [&] { vm().closeBatchExport(); }, [&] { return vm().batchExport(); }},
        {"job", [&] { vm().openJobExport(two); }, [&] { vm().closeJobExport(); }, [&] { return vm().jobExport(); }},
    };
    for (const Case& c : cases) {
        c.open();
        // A QPointer turns null when its object is destroyed, so it can be tested after the
        // deletion, where a plain pointer would dangle.
        QPointer<QObject> sheet = c.sheet();
        ASSERT_TRUE(sheet) << c.name;
        EXPECT_EQ(sheet->parent(), &vm()) << c.name;
        // The QML engine's garbage collector may delete an object that JavaScript owns. C++
        // ownership keeps the deletion with the view model.
        EXPECT_EQ(QQmlEngine::objectOwnership(sheet), QQmlEngine::CppOwnership) << c.name;

        c.close();
        EXPECT_EQ(c.sheet(), nullptr) << c.name;
        EXPECT_TRUE(sheet) << c.name << ": deleted only on a later turn, after the sheet let go";
        // Deferred deletion is a posted event. Sending that type by name, to all receivers, runs
        // it here without an event loop, so the object can be seen alive just before and gone just
        // after.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(sheet) << c.name;
    }
    vm().openJobExport(two);
    auto* exported = qobject_cast<TranscribeExportViewVM*>(vm().jobExport());
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->proposedFile().fileName(), "two.txt") << "the sheet is for the row's job";
}

} // namespace

#include "ui/intake/UrlDownloadVM.h"

namespace {

TEST_F(MainWindowVMTest, TheUrlSheetMakesOneDownloadingJobPerHttpsLine)
{
    // Set before the sheet opens; the jobs made below must carry this engine.
    settings->setTranslateEngine(TranslateEngine::deepL);
    window().showSheet("youtube");
    auto* sheet = qobject_cast<UrlDownloadVM*>(window().downloadSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->statusText(), "Downloads will be added to the queue and processed automatically.");
    // One line counts: the padded https one, once trimmed. The http line, the upper-case HTTPS
    // line and the empty lines do not. With a single URL the button shows no number.
    sheet->setUrlString("  https://example.org/a  \nhttp://example.org/b\nHTTPS://example.org/c\n\n");
    EXPECT_EQ(sheet->validCount(), 1);
    EXPECT_EQ(sheet->statusText(), "Found 1 valid URL. All downloads will be added to the queue and processed automatically.");
    EXPECT_EQ(sheet->addButtonTitle(), "Add to Download Queue");
    // Windows line ends are accepted, and the carriage return does not end up in the job's title.
    // An address given twice counts twice, so there are 3 downloads.
    sheet->setUrlString("https://example.org/a\r\nhttps://example.org/b\nhttps://example.org/a");
    EXPECT_EQ(sheet->addButtonTitle(), "Add 3 Downloads to Queue");
    sheet->setIsVideo(true);
    sheet->addDownloadsToQueue();

    const QList<TranscribeJob*> jobs = jobList().jobs();
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[2]->title(), "https://example.org/a") << "handed over in line order, each to the front";
    EXPECT_EQ(jobs[1]->sourceUrl(), "https://example.org/b");
    for (TranscribeJob* job : jobs) {
        EXPECT_EQ(job->type(), JobType::youtube);
        EXPECT_EQ(job->jobStatus(), JobStatus::downloading);
        EXPECT_EQ(job->translateEngine(), TranslateEngine::deepL);
    }
    // The sheet's closing is left to the event loop, so it has to run before the sheet is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(window().downloadSheet(), nullptr) << "the sheet closes itself";
}

TEST_F(MainWindowVMTest, TheSettingsLinkOpensTheWebVideoTabAfterTheSheetCloses)
{
    window().showSheet("youtube");
    qobject_cast<UrlDownloadVM*>(window().downloadSheet())->openYouTubeSettings();
    QCoreApplication::processEvents();
    EXPECT_EQ(window().downloadSheet(), nullptr);
    // The settings open 100 ms after the sheet has closed, not together with it, so at this point
    // they must still be shut.
    EXPECT_FALSE(globalContext.showSettingsSheet());
    scheduler->advance(100ms);
    EXPECT_TRUE(globalContext.showSettingsSheet());
    EXPECT_EQ(globalContext.initSettingsTab(), SettingsTab::youtube);
}

} // namespace

namespace {

// A failed row shows the reason stored with its job, else its run's message.
TEST_F(JobListVMTest, AFailedRowShowsItsStoredReasonElseItsRunsMessage)
{
    TranscribeJob* job = addJob("broken", "/nowhere/broken.wav", JobStatus::failed);
    // Neither the job nor a run has a reason yet, and the row gets an empty text.
    EXPECT_EQ(vm().errorMessage(job), "");
    jobVM(job).reportNoModelSelected();
    // The condition moves the fake clock itself on each try, so a message that depends on
    // scheduled work can arrive while the test waits.
    ASSERT_TRUE(waitUntil([&] {
        scheduler->advance(100ms);
        return !vm().errorMessage(job).isEmpty();
    }));
    EXPECT_EQ(vm().errorMessage(job), jobVM(job).errorMessage().value_or(""));
    // A reason stored with the job takes precedence over the message the run has already given.
    job->setErrorMsg(QStringLiteral("Media file not found: /nowhere/broken.wav"));
    EXPECT_EQ(vm().errorMessage(job), "Media file not found: /nowhere/broken.wav");
}

// A download fails before any run: its reason is only on the job, and the row shows it.
TEST_F(JobListVMTest, AFailedDownloadsReasonKeptOnTheJobIsShown)
{
    // No run is reported for this job, so the text can come from nowhere but the job itself.
    TranscribeJob* job = addJob("clip", "/nowhere/clip.mp4", JobStatus::failed);
    const QString reason = "This video is unavailable or private. Please check the URL and try again.";
    job->setErrorMsg(reason);
    EXPECT_EQ(vm().errorMessage(job), reason);
}

} // namespace
