// The launcher every test program runs under: what a program leaves running ends with it however it ends,
// the program ends with a launcher that was killed, its X server is asked to end and nothing else is signalled,
// and runs side by side get X displays of their own.
#include "HangCeiling.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

bool ended(qint64 process)
{
    QFile stat("/proc/" + QString::number(process) + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// The process ids a file lists, one a line or separated by spaces.
QList<qint64> processIds(const QString& file)
{
    QList<qint64> ids;
    QFile list(file);
    if (list.open(QIODevice::ReadOnly))
        for (const QByteArray& word : list.readAll().simplified().split(' '))
            if (!word.isEmpty())
                ids << word.toLongLong();
    return ids;
}

bool exists(const QString& file)
{
    return QFileInfo::exists(file);
}

TEST(TestLauncherTest, WhatAProgramLeavesRunningEndsWithItHoweverItEnds)
{
    // Each program starts a daemon in a session of its own and an orphan, as servers do, then ends.
    const QString leave = "setsid sleep 300 & echo $! >> \"$0\"; (sleep 301 & echo $! >> \"$0\"); ";
    struct Case {
        const char* name;
        QString ending;
        int exitCode;
    };
    const QList<Case> cases{
        {"passed", "exit 0", 0},
        {"failed", "exit 3", 3},
        {"crashed", "kill -SEGV $$", 128 + SIGSEGV},
        {"killed", "kill -KILL $$", 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString pids = dir.filePath("pids");
        QProcess launcher;
        launcher.start(TEST_LAUNCHER, {"sh", "-c", leave + c.ending, pids});
        ASSERT_TRUE(launcher.waitForFinished(hangCeilingMs)) << c.name;
        EXPECT_EQ(launcher.exitCode(), c.exitCode) << c.name;
        const QList<qint64> left = processIds(pids);
        ASSERT_EQ(left.size(), 2) << c.name;
        for (qint64 process : left)
            EXPECT_TRUE(ended(process)) << c.name << ": process " << process << " outlived its test program";
    }
}

TEST(TestLauncherTest, AKilledLauncherTakesItsProgramAndItsXServerWithIt)
{
    QTemporaryDir dir;
    const QString pids = dir.filePath("pids");
    QProcess launcher;
    launcher.start(TEST_LAUNCHER, {"--xvfb", "sh", "-c", "echo $$ > \"$0.part\"; mv \"$0.part\" \"$0\"; exec sleep 300", pids});
    ASSERT_TRUE(QTest::qWaitFor([&] { return processIds(pids).size() == 1; }, hangCeilingMs));
    const QString id = QString::number(launcher.processId());
    // The X server and the program.
    const QList<qint64> children = processIds("/proc/" + id + "/task/" + id + "/children");
    ASSERT_EQ(children.size(), 2);
    ::kill(static_cast<pid_t>(launcher.processId()), SIGKILL);
    ASSERT_TRUE(launcher.waitForFinished(hangCeilingMs));
    for (qint64 child : children)
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended(child); }, hangCeilingMs)) << "process " << child << " outlived its launcher";
}

// The launcher runs as the child of init in a process namespace of its own, whose socket folder holds only
// its X server's socket (only that folder is private: the launcher itself may live under /tmp). Init records any SIGTERM it gets; a socket left behind shows an X server killed, not
// asked to end.
TEST(TestLauncherTest, TheXServerIsAskedToEndAndNothingElseIsSignalled)
{
    const QString init = "mkdir -p /tmp/.X11-unix && mount -t tmpfs tmpfs /tmp/.X11-unix || exit 1; "
                         "trap 'echo init got TERM' TERM; echo namespace ready; "
                         "\"$0\" --xvfb sh -c 'ls /tmp/.X11-unix | sed \"s/^/running /\"'; echo \"launcher ended $?\"; "
                         "ls -A /tmp/.X11-unix | sed 's/^/left /'";
    QProcess unshare;
    unshare.start("unshare", {"--user", "--map-root-user", "--pid", "--fork", "--mount-proc", "sh", "-c", init, TEST_LAUNCHER});
    ASSERT_TRUE(unshare.waitForFinished(hangCeilingMs));
    const QStringList lines = QString::fromUtf8(unshare.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (!lines.contains("namespace ready"))
        GTEST_SKIP() << "no process namespace can be made here: " << unshare.readAllStandardError().toStdString();
    const QString output = lines.join(" | ");
    EXPECT_TRUE(lines.contains("launcher ended 0")) << output.toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("^running X[0-9]+$")).size(), 1) << output.toStdString();
    EXPECT_FALSE(lines.contains("init got TERM")) << "the launcher signalled a process it did not start";
    EXPECT_TRUE(lines.filter(QRegularExpression("^left ")).isEmpty()) << "the X server was not asked to end: " << output.toStdString();
}

// ctest killed outright: the launcher loses its parent, and what the program started must not outlive it.
TEST(TestLauncherTest, ALauncherWhoseRunnerIsKilledEndsWhatItsProgramStarted)
{
    QTemporaryDir dir;
    const QString pids = dir.filePath("pids");
    const QString program = "setsid sleep 300 & echo $! >> \"$0\"; (sleep 301 & echo $! >> \"$0\"); "
                            "echo $$ >> \"$0\"; exec sleep 302";
    QProcess runner;
    runner.start("sh", {"-c", "\"$0\" sh -c \"$1\" \"$2\"; exit 0", TEST_LAUNCHER, program, pids});
    ASSERT_TRUE(QTest::qWaitFor([&] { return processIds(pids).size() == 3; }, hangCeilingMs));
    ::kill(static_cast<pid_t>(runner.processId()), SIGKILL);
    ASSERT_TRUE(runner.waitForFinished(hangCeilingMs));
    for (qint64 process : processIds(pids))
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended(process); }, hangCeilingMs))
            << "process " << process << " outlived the launcher's runner";
}

TEST(TestLauncherTest, RunsSideBySideGetXDisplaysTemporaryFoldersAndTheTestsOwnMeetingScope)
{
    QTemporaryDir dir;
    // Each run writes a file of a fixed name in its temporary folder, reports its display, its meeting scope
    // and that folder, then waits until both have reported.
    const QString report = "echo mine > \"$TMPDIR/fixed-name\" && "
                           "echo \"$DISPLAY $SCRIVORA_MEETING_PROBE_ROOT $PPID $TMPDIR\" > \"$0.part\"; mv \"$0.part\" \"$0\"; "
                           "while [ ! -e \"$1\" ]; do sleep 0.1; done";
    QProcess first;
    QProcess second;
    first.start(TEST_LAUNCHER, {"--xvfb", "sh", "-c", report, dir.filePath("1"), dir.filePath("go")});
    second.start(TEST_LAUNCHER, {"--xvfb", "sh", "-c", report, dir.filePath("2"), dir.filePath("go")});
    const qint64 launchers[] = {first.processId(), second.processId()};
    ASSERT_TRUE(QTest::qWaitFor([&] { return exists(dir.filePath("1")) && exists(dir.filePath("2")); }, hangCeilingMs));
    QStringList reports;
    for (const char* name : {"1", "2"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        reports << QString::fromUtf8(file.readAll()).trimmed();
    }
    QFile(dir.filePath("go")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(first.waitForFinished(hangCeilingMs) && second.waitForFinished(hangCeilingMs));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);

    const QStringList one = reports[0].split(' ');
    const QStringList two = reports[1].split(' ');
    ASSERT_EQ(one.size(), 4);
    ASSERT_EQ(two.size(), 4);
    EXPECT_NE(one[3], two[3]) << "two runs share a temporary folder";
    for (const QString& temp : {one[3], two[3]})
        EXPECT_FALSE(exists(temp)) << temp.toStdString() << " outlived its test program";
    EXPECT_TRUE(one[0].startsWith(':') && two[0].startsWith(':')) << reports.join(" | ").toStdString();
    EXPECT_NE(one[0], two[0]) << "two runs share an X display";
    EXPECT_EQ(one[1].toLongLong(), launchers[0]) << "the meeting scope is not the launcher";
    EXPECT_EQ(two[1].toLongLong(), launchers[1]) << "the meeting scope is not the launcher";
    EXPECT_EQ(one[2], one[1]) << "the scope is not the program's parent";
}

} // namespace
