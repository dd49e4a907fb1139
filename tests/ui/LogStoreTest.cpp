/*
 * Runs the log store on real files in a temporary home, with a fake clock that starts at 10:00 and
 * a fake journalctl program, so that paths, stamps and contents can be compared exactly. The
 * store's constructor picks the path and empties the file, appendLog then writes through to it,
 * and the system log is read separately with callbacks that arrive through the event loop.
 */
#include "FakeJournalctl.h"
#include "FakeScheduler.h"
#include "HangCeiling.h"
#include "TempHome.h"
#include "ui/shell/LogStoreVM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Returns a marker text when the file cannot be opened, so that a missing log is not mistaken for
// an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

struct SystemLogRead {
    QStringList lines;
    bool completed = false;
};

// Turns the callback interface into a return value: lines collect as they are delivered, and the
// event loop runs until the end callback sets completed.
SystemLogRead readSystemLog(const LogStoreVM& store, int minutes, QObject* receiver)
{
    SystemLogRead read;
    store.readSystemLog(
        minutes, receiver, [&read](const QString& line) { read.lines.append(line); },
        [&read] { read.completed = true; });
    EXPECT_FALSE(read.completed) << "results must arrive later, on the receiver's thread";
    EXPECT_TRUE(QTest::qWaitFor([&read] { return read.completed; }, hangCeilingMs));
    return read;
}

class LogStoreTest : public ::testing::Test {
protected:
    TempHome home;
    FakeScheduler clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0))};
    QString expectedPath() const { return home.dataHome() + "/Quillmark/data/log/app.log"; }
};

} // namespace

TEST_F(LogStoreTest, StartsEachLaunchWithAnEmptyFileOnlyTheUserCanRead)
{
    QDir().mkpath(QFileInfo(expectedPath()).path());
    QFile previous(expectedPath());
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("[09:00:00] previous launch\n");
    previous.close();
    // Readable by others on purpose: the store must end up with a private file even where a more
    // open one already exists.
    previous.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

    LogStoreVM store("app.log", clock);

    EXPECT_EQ(store.logFilePath(), expectedPath());
    EXPECT_EQ(contents(expectedPath()), QByteArray());
    struct stat status {};
    // The mask 0777 drops the file type bits from the mode; 0600 is read and write for the owner
    // and nothing for anyone else.
    ASSERT_EQ(::stat(QFile::encodeName(expectedPath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(LogStoreTest, FallsBackToDocumentsWhenTheDataFolderCannotBeMade)
{
    // A regular file where a parent folder should be makes creating the folder fail for every
    // user, root included, which a read-only folder would not.
    QFile blocker(home.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", (home.path() + "/not-a-folder/share").toUtf8());

    LogStoreVM store("app.log", clock);
    store.appendLog("kept");

    EXPECT_EQ(store.logFilePath(), home.path() + "/Documents/scrivora/app.log");
    EXPECT_EQ(contents(store.logFilePath()), "[10:00:00] kept\n");
}

TEST_F(LogStoreTest, StampsEveryEntryWithTheTimeOfDay)
{
    struct Case {
        const char* message;
        QByteArray written;
    };
    const Case cases[] = {
        {"plain", "[10:00:00] plain\n"},
        {"a\nb", "[10:00:00] a\n[10:00:00] b\n"},
        {"ends with a line feed\n", "[10:00:00] ends with a line feed\n"},
        // A chunk of captured output that is only a line's end stamps nothing.
        {"\n", ""},
        {"", ""},
        {"é ✓", "[10:00:00] é ✓\n"},
    };
    for (const Case& c : cases) {
        // A new store for each case starts with an emptied file, so no case sees the text of the
        // one before.
        LogStoreVM store("app.log", clock);
        store.appendLog(QString::fromUtf8(c.message));
        EXPECT_EQ(contents(store.logFilePath()), c.written) << c.message;
    }
}

TEST_F(LogStoreTest, AppendsInOrderWithTheClockOfEachEntry)
{
    LogStoreVM store("app.log", clock);
    store.appendLog("first");
    clock.advance(std::chrono::seconds(65));
    store.appendLog("second");
    EXPECT_EQ(contents(store.logFilePath()), "[10:00:00] first\n[10:01:05] second\n");
}

TEST_F(LogStoreTest, SystemLogIsReadFromTheJournal)
{
    FakeJournalctl journalctl(R"({"MESSAGE":"Failed to save context: disk full"})");
    LogStoreVM store("app.log", clock, SystemJournal(journalctl.program()));
    // This entry would pass as a failure, so its absence below shows that the lines come from the
    // journal alone.
    store.appendLog("error: only in the app's own log");
    QObject receiver;
    const SystemLogRead read = readSystemLog(store, 60, &receiver);
    EXPECT_EQ(read.lines, QStringList{"Failed to save context: disk full"});
    EXPECT_TRUE(journalctl.arguments().contains("--since=-60min")) << journalctl.arguments().join(' ').toStdString();
}
