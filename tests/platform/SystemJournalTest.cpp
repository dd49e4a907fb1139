/*
 * Runs SystemJournal against a fake journalctl with prepared output, so the results don't depend
 * on the machine's journal. A read returns at once and later delivers its lines, then its
 * completion, on the test's thread. The test must therefore keep the event loop running, which
 * readAll does until completion.
 */
#include "FakeJournalctl.h"
#include "HangCeiling.h"

#include "platform/SystemJournal.h"

#include <QFile>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct Read {
    QStringList lines;
    bool completed = false;
};

// Starts a read of the last hour; the results arrive on this thread while the test waits.
void startRead(const SystemJournal& journal, QObject* receiver, Read& read)
{
    // The 60 is in minutes and reaches journalctl as --since=-60min. Both callbacks hold a
    // reference to the caller's Read, which must stay alive as long as they can be called.
    journal.read(
        60, receiver, [&read](const QString& line) { read.lines.append(line); }, [&read] { read.completed = true; });
    EXPECT_FALSE(read.completed) << "results must arrive later, on the main thread";
}

Read readAll(const SystemJournal& journal)
{
    QObject receiver;
    Read read;
    startRead(journal, &receiver, read);
    EXPECT_TRUE(QTest::qWaitFor([&read] { return read.completed; }, hangCeilingMs));
    return read;
}

QString processName()
{
    // The kernel keeps at most 15 characters of the program's name here, and the journal's _COMM
    // field holds the same shortened form. Trimming removes the newline at the end.
    QFile comm("/proc/self/comm");
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
}

} // namespace

TEST(SystemJournal, ReadsThisUsersErrorEntriesOfThisProgramFromTheLastHour)
{
    // The broken line in the middle must not end the read: the entry after it still arrives, split
    // into its two lines.
    FakeJournalctl journalctl(R"({"MESSAGE":"Failed to save context: disk full","PRIORITY":"3"})"
                              "\nnot json\n"
                              R"({"MESSAGE":"❌ Export failed\nsecond line"})");
    const Read read = readAll(SystemJournal(journalctl.program()));

    EXPECT_EQ(read.lines, (QStringList{"Failed to save context: disk full", "❌ Export failed", "second line"}));
    EXPECT_EQ(journalctl.arguments(),
              (QStringList{"--no-pager", "--quiet", "--all", "--output=json", "--priority=err", "--since=-60min",
                           QString("_UID=%1").arg(::getuid()), "_COMM=" + processName()}));
}

TEST(SystemJournal, HandsOnLinesAsTheyAreRead)
{
    FakeJournalctl journalctl(R"({"MESSAGE":"early"})" "\n");
    // This second part is held back until release, so the program is still running when the first
    // line is checked.
    journalctl.thenPrint(R"({"MESSAGE":"late"})");
    QObject receiver;
    Read read;
    // The SystemJournal is a temporary that is gone after this statement, so a running read must
    // not depend on it.
    startRead(SystemJournal(journalctl.program()), &receiver, read);

    ASSERT_TRUE(QTest::qWaitFor([&read] { return !read.lines.isEmpty(); }, hangCeilingMs));
    EXPECT_EQ(read.lines, QStringList{"early"});
    EXPECT_FALSE(read.completed);
    journalctl.release();
    ASSERT_TRUE(QTest::qWaitFor([&read] { return read.completed; }, hangCeilingMs));
    EXPECT_EQ(read.lines, (QStringList{"early", "late"}));
}

TEST(SystemJournal, AFailedRunGivesOneLineSayingWhy)
{
    struct Case {
        const char* name;
        int exitCode;
        QByteArray error;
        QString expectedEnd;
    };
    const Case cases[] = {
        {"an error on standard error", 1, "Failed to open journal: Permission denied\n",
            " exited with code 1: Failed to open journal: Permission denied"},
        {"no reason given", 2, {}, " exited with code 2"},
    };
    for (const Case& c : cases) {
        FakeJournalctl journalctl({}, c.exitCode, c.error);
        // The same line is expected on standard output as in the results, and comparing the whole
        // capture shows that it is printed once.
        testing::internal::CaptureStdout();
        const Read read = readAll(SystemJournal(journalctl.program()));
        const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        const QString expected = "Failed to run log command: " + journalctl.program() + c.expectedEnd;
        EXPECT_EQ(read.lines, QStringList{expected}) << c.name;
        EXPECT_EQ(printed, expected + "\n") << c.name;
    }
}

TEST(SystemJournal, AMissingJournalctlGivesOneLineSayingWhy)
{
    // The folder has no such program, so the process cannot even start. Only the prefix is fixed;
    // some reason has to follow it.
    QTemporaryDir empty;
    const Read read = readAll(SystemJournal(empty.filePath("journalctl")));
    ASSERT_EQ(read.lines.size(), 1);
    EXPECT_TRUE(read.lines.first().startsWith("Failed to run log command: ")) << read.lines.first().toStdString();
    EXPECT_GT(read.lines.first().size(), QString("Failed to run log command: ").size());
}

TEST(SystemJournal, DeliversNothingToAReceiverThatIsGone)
{
    FakeJournalctl journalctl(R"({"MESSAGE":"error"})");
    bool called = false;
    auto* receiver = new QObject;
    SystemJournal(journalctl.program())
        .read(60, receiver, [&called](const QString&) { called = true; }, [&called] { called = true; });
    // No event loop has run since the read began, so nothing can have been delivered before the
    // receiver goes.
    delete receiver;
    // Waits for the worker to finish, then lets queued deliveries run. Without both steps the
    // check could pass merely because it came too early.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}
