/*
 * Drives the log viewer over a real app log in a temporary home and a fake journalctl. A viewer
 * made by the store holds a snapshot of the app log, taken by loadAppLog, and reads the system log
 * in the background when that tab is first chosen, keeping the result. Export and copy work on the
 * text of the chosen tab, and an export onto an existing file goes through a question that the
 * tests answer by hand.
 */
#include "FakeJournalctl.h"
#include "FakeScheduler.h"
#include "HangCeiling.h"
#include "TempHome.h"
#include "ui/shell/LogStoreVM.h"
#include "ui/shell/LogViewerVM.h"
#include "ui/shell/ReplaceFileQuestion.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <memory>

namespace {

class LogViewerTest : public ::testing::Test {
protected:
    TempHome home;
    FakeScheduler clock;
    FakeJournalctl journalctl{R"({"MESSAGE":"❌ Export failed"})"};
    // Must stay below clock and journalctl: members are built in order of declaration, and the
    // store takes both in its constructor.
    LogStoreVM store{"app.log", clock, SystemJournal(journalctl.program())};

    // The caller owns the viewer. The store hands it out as a more general type, hence the cast,
    // and loadAppLog fills the app log's tab.
    std::unique_ptr<LogViewerVM> openViewer()
    {
        auto viewer = std::unique_ptr<LogViewerVM>(qobject_cast<LogViewerVM*>(store.makeViewer()));
        viewer->loadAppLog();
        return viewer;
    }
    // Runs the event loop while waiting, since the background read delivers its lines through it.
    static void waitUntilLoaded(LogViewerVM& viewer)
    {
        EXPECT_TRUE(QTest::qWaitFor([&viewer] { return !viewer.isLoadingSystemLog(); }, hangCeilingMs));
    }
};

} // namespace

TEST_F(LogViewerTest, OpensOnTheAppLogAsTheFileIsNow)
{
    store.appendLog("first");
    auto viewer = openViewer();
    EXPECT_EQ(viewer->selectedTab(), LogViewerVM::appLog);
    EXPECT_EQ(viewer->logText(), "[10:00:00] first\n");

    store.appendLog("second");
    EXPECT_EQ(viewer->logText(), "[10:00:00] first\n") << "no live view";
    viewer->loadAppLog();
    EXPECT_EQ(viewer->logText(), "[10:00:00] first\n[10:00:00] second\n");
}

TEST_F(LogViewerTest, ShowsNothingForALogThatIsNotUtf8)
{
    QFile file(store.logFilePath());
    // Append keeps whatever the store has already put in the file.
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The bytes 0xFF and 0xFE never occur in UTF-8. The viewer then shows no text at all, rather
    // than the readable parts with replacement characters. The space after \xfe also ends the
    // escape, as the b of "broken" would count as a hex digit.
    file.write("[10:00:00] \xff\xfe broken\n");
    file.close();
    EXPECT_EQ(openViewer()->logText(), QString());
}

TEST_F(LogViewerTest, SystemLogLoadsOnceThenComesFromTheCache)
{
    store.appendLog("ok");
    auto viewer = openViewer();

    viewer->setSelectedTab(LogViewerVM::systemLog);
    // The loading state is set within the call, and the text stays empty until the event loop has
    // run.
    EXPECT_TRUE(viewer->isLoadingSystemLog());
    EXPECT_EQ(viewer->logText(), QString());
    waitUntilLoaded(*viewer);
    EXPECT_EQ(viewer->logText(), "❌ Export failed\n");
    EXPECT_TRUE(journalctl.arguments().contains("--since=-60min")) << "the last hour";

    // A second read would now return this message, so seeing the old one again below proves that
    // the cache was used.
    journalctl.setOutput(R"({"MESSAGE":"written after the first read"})");
    viewer->setSelectedTab(LogViewerVM::appLog);
    EXPECT_EQ(viewer->logText(), "[10:00:00] ok\n");
    viewer->setSelectedTab(LogViewerVM::systemLog);
    EXPECT_FALSE(viewer->isLoadingSystemLog());
    EXPECT_EQ(viewer->logText(), "❌ Export failed\n");
}

TEST_F(LogViewerTest, SystemLogWithoutErrorsIsEmpty)
{
    journalctl.setOutput({});
    auto viewer = openViewer();
    viewer->setSelectedTab(LogViewerVM::systemLog);
    waitUntilLoaded(*viewer);
    EXPECT_EQ(viewer->logText(), QString());
}

TEST_F(LogViewerTest, SystemLogShowsOnlyWhyJournalctlCouldNotRun)
{
    // Nothing exists at this path, so the program cannot be started. The viewer is made without
    // loadAppLog because the test looks at the system log alone.
    LogStoreVM storeWithoutJournal{"app.log", clock, SystemJournal(home.path() + "/no/journalctl")};
    auto viewer = std::unique_ptr<LogViewerVM>(qobject_cast<LogViewerVM*>(storeWithoutJournal.makeViewer()));
    viewer->setSelectedTab(LogViewerVM::systemLog);
    waitUntilLoaded(*viewer);
    EXPECT_TRUE(viewer->logText().startsWith("Failed to run log command: ")) << viewer->logText().toStdString();
    // One line feed means one line: the reason is all that is shown.
    EXPECT_EQ(viewer->logText().count('\n'), 1);
}

TEST_F(LogViewerTest, LeavingTheSystemLogWhileItLoadsKeepsTheAppLogShown)
{
    store.appendLog("started");
    auto viewer = openViewer();
    // No event loop runs between these two calls, so the read cannot have delivered anything
    // before the tab changes back.
    viewer->setSelectedTab(LogViewerVM::systemLog);
    viewer->setSelectedTab(LogViewerVM::appLog);
    EXPECT_FALSE(viewer->isLoadingSystemLog());
    // The order matters: the worker has to finish first, so that its results are already queued
    // when the events are processed. The other way round, there might be nothing to deliver yet.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents(); // the read delivers its lines
    EXPECT_EQ(viewer->logText(), "[10:00:00] started\n");
    viewer->setSelectedTab(LogViewerVM::systemLog);
    // No wait is needed here: lines that arrived while the other tab was shown were kept for this
    // one.
    EXPECT_EQ(viewer->logText(), "❌ Export failed\n");
}

TEST_F(LogViewerTest, ExportProposesANamePerTabAndWritesTheShownText)
{
    store.appendLog("Grüße");
    auto viewer = openViewer();
    EXPECT_EQ(viewer->exportFileName(), "app.log");

    const QString target = home.path() + "/exported.log";
    // A Status without a value means success; a failure carries a description.
    EXPECT_FALSE(viewer->exportLogTo(target).has_value());
    QFile exported(target);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(exported.readAll()), "[10:00:00] Grüße\n");

    viewer->setSelectedTab(LogViewerVM::systemLog);
    // The name depends on the chosen tab alone, so it is right before the system log has loaded.
    EXPECT_EQ(viewer->exportFileName(), "system.log");
}

// The proposed names are fixed, so a second export meets the first: the viewer asks before replacing it.
TEST_F(LogViewerTest, ExportingOverAFileWaitsForTheAnswer)
{
    store.appendLog("newer");
    auto viewer = openViewer();
    ReplaceFileQuestion& question = *viewer->replaceQuestion();
    const QString target = home.path() + "/app.log";
    const auto contents = [&target] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    {
        // The inner block closes the file, which flushes the text to disk before the export looks
        // at it.
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export");
    }

    viewer->exportLogText(QUrl::fromLocalFile(target));
    // Nothing is written while the question is pending. The answer acts within the call, so the
    // file can be read straight afterwards.
    ASSERT_TRUE(question.pending());
    EXPECT_EQ(question.title(), "Replace “app.log”?");
    EXPECT_TRUE(question.detail().contains(target));
    question.cancel();
    EXPECT_EQ(contents(), "earlier export");

    // Cancelling drops that request only; the same export asks again.
    viewer->exportLogText(QUrl::fromLocalFile(target));
    question.replace();
    EXPECT_EQ(contents(), "[10:00:00] newer\n");
    EXPECT_FALSE(question.pending());
}

// A link where the log goes is replaced, never written through, and the question says where it leads.
TEST_F(LogViewerTest, ExportingOverALinkReplacesTheLinkAndLeavesWhereItLeads)
{
    store.appendLog("newer");
    auto viewer = openViewer();
    ReplaceFileQuestion& question = *viewer->replaceQuestion();
    const QString link = home.path() + "/app.log";
    const QString elsewhere = home.path() + "/kept.log";
    {
        QFile kept(elsewhere);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("the user's own log");
    }
    ASSERT_TRUE(QFile::link(elsewhere, link));

    viewer->exportLogText(QUrl::fromLocalFile(link));
    ASSERT_TRUE(question.pending());
    EXPECT_TRUE(question.detail().contains("is a link to " + elsewhere)) << question.detail().toStdString();
    question.replace();

    EXPECT_EQ(viewer->exportError(), QString());
    // The link's own path is now a regular file. Had the export opened the link for writing,
    // kept.log would hold the new text and the link would still be there.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    QFile written(link);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), "[10:00:00] newer\n");
    QFile kept(elsewhere);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the user's own log");
}

TEST_F(LogViewerTest, ExportFailureIsReported)
{
    store.appendLog("text");
    auto viewer = openViewer();
    // The export does not create missing folders. The failure is both returned and kept in
    // exportError, where a view can read it.
    const Status failure = viewer->exportLogTo(home.path() + "/missing-folder/app.log");
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->description.startsWith("Could not export the log to "));
    EXPECT_EQ(viewer->exportError(), failure->description);
}

TEST_F(LogViewerTest, CopyPutsTheShownTextOnTheClipboard)
{
    store.appendLog("copied");
    auto viewer = openViewer();
    viewer->copyLogText();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "[10:00:00] copied\n");
}
