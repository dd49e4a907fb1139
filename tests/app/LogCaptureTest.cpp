/*
 * Runs a probe program once per test and checks what its output capture left behind in two places:
 * the terminal echo and the log file. SetUp() fills echoed from the probe's standard output and
 * log from the file under the temporary home, and the tests only read these two. Tests that care
 * about single log entries go through entries(), which cuts the log at its time stamps.
 */
#include "HangCeiling.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the probe, which prints while its output is captured, in a home of its own.
class LogCaptureTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    QByteArray echoed;
    QString log;

    void SetUp() override
    {
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_DATA_HOME", home.path() + "/share");
        probe.setProcessEnvironment(environment);
        // With the channels kept apart, "err line" can reach echoed only if the probe itself sent
        // it to standard output.
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        probe.start(LOGCAPTURE_PROBE, {});
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs on empty
        // output.
        ASSERT_TRUE(probe.waitForFinished(hangCeilingMs));
        ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        echoed = probe.readAllStandardOutput();
        QFile file(home.path() + "/share/Quillmark/data/log/app.log");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        log = QString::fromUtf8(file.readAll());
    }

    // The captured entries: each starts with a stamp; the text of an entry may span lines.
    QStringList entries() const
    {
        QStringList result;
        static const QRegularExpression stamp("^\\[\\d\\d:\\d\\d:\\d\\d\\] ", QRegularExpression::MultilineOption);
        qsizetype start = -1;
        // An entry ends where the next stamp begins: "[12:00:01] a\n[12:00:02] b" gives "a\n" and
        // "b". Text before the first stamp is dropped, as start is still -1 there.
        for (auto it = stamp.globalMatch(log); it.hasNext();) {
            const auto match = it.next();
            if (start >= 0)
                result.append(log.mid(start, match.capturedStart() - start));
            start = match.capturedEnd();
        }
        // No stamp follows the last entry, so the loop leaves it to be added here.
        if (start >= 0)
            result.append(log.mid(start));
        return result;
    }
};

} // namespace

TEST_F(LogCaptureTest, EchoesOutputAndErrorToTheTerminalAndSetsUpOnce)
{
    EXPECT_EQ(echoed.count("Warning: LogStoreVM not set in AppDelegate\n"), 1) << "no store yet, so nothing set up";
    EXPECT_EQ(echoed.count("Setting up log redirection (one-time)"), 1);
    EXPECT_TRUE(echoed.contains("out line\n"));
    EXPECT_TRUE(echoed.contains("err line\n")) << "standard error is echoed to the original standard output";
    EXPECT_TRUE(echoed.contains(QByteArray(10000, 'x')));
    EXPECT_TRUE(echoed.contains("\xC3\xA9 accent\n"));
    EXPECT_TRUE(echoed.contains("after capture\n"));
}

TEST_F(LogCaptureTest, StampsWhatWasPrintedIntoTheLog)
{
    EXPECT_FALSE(log.contains("Setting up log redirection")) << "printed before the capture began";
    EXPECT_FALSE(log.contains("after capture")) << "printed after the capture ended";
    EXPECT_TRUE(log.contains(QRegularExpression("\\[\\d\\d:\\d\\d:\\d\\d\\] out line\n")));
    EXPECT_TRUE(log.contains("err line\n"));
}

TEST_F(LogCaptureTest, LongOutputArrivesInChunksOfAtMost4096Bytes)
{
    int chunks = 0;
    qsizetype xs = 0;
    for (const QString& entry : entries()) {
        // A stamp is matched only at the start of a line, so an entry may carry one line end
        // beyond its chunk; the extra byte allows for it.
        EXPECT_LE(entry.toUtf8().size(), 4096 + 1);
        if (entry.contains('x')) {
            ++chunks;
            xs += entry.count('x');
        }
    }
    // 10000 bytes in pieces of at most 4096 need at least three (4096 + 4096 + 1808); shorter
    // reads may make more.
    EXPECT_GE(chunks, 3);
    EXPECT_EQ(xs, 10000);
}

TEST_F(LogCaptureTest, ACharacterSplitBetweenReadsIsKept)
{
    EXPECT_TRUE(log.contains(QString::fromUtf8("é accent"))) << log.right(200).toStdString();
    // fromUtf8() in SetUp() turns a broken sequence into the replacement character, so half of the
    // two bytes C3 A9 stored alone would show here.
    EXPECT_FALSE(log.contains(QChar::ReplacementCharacter));
}
