#include "HangCeiling.h"
#include "RecorderFixture.h"

#include "capture/UnfinishedRecordings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

namespace {

using KilledRecordingTest = RecorderFixture;

// A recording process killed at several moments leaves a file that reads to within a second of the
// time it recorded, with all its tracks, and that the next start finds.
TEST_F(KilledRecordingTest, AKilledRecordingKeepsItsSoundAndIsFoundAtTheNextStart)
{
    struct Case {
        QString mode;
        int milliseconds;
        int tracks;
    };
    const QList<Case> cases{
        {"microphone", 1500, 1},
        {"microphone", 8000, 1},
        {"application", 2500, 2},
        {"application", 5000, 2},
    };
    for (const Case& c : cases) {
        // A tone of its own for each case: on a busy machine the earlier cases may outlast one tone.
        auto tone = playTone("ToneMaker");
        QProcess recorder;
        recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString folder = m_folder.filePath(c.mode + QString::number(c.milliseconds));
        recorder.start(RECORDING_PROCESS, {c.mode, c.mode == "microphone" ? "scrivora_sink.monitor" : "ToneMaker", folder,
                                           QCoreApplication::applicationName()});
        // The recorder's own messages come first.
        QByteArray line;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            while (recorder.canReadLine() && !line.startsWith("recording "))
                line = recorder.readLine().trimmed();
            return line.startsWith("recording ") || recorder.state() == QProcess::NotRunning;
        }, hangCeilingMs));
        ASSERT_TRUE(line.startsWith("recording ")) << c.mode.toStdString() << " exit " << recorder.exitCode();
        const QString path = QString::fromLocal8Bit(line.mid(10));
        QElapsedTimer recorded;
        recorded.start();
        capture(c.milliseconds);
        recorder.kill();
        const double seconds = recorded.elapsed() / 1000.0;
        ASSERT_TRUE(recorder.waitForFinished(hangCeilingMs));
        EXPECT_EQ(recorder.exitStatus(), QProcess::CrashExit);

        MediaProbe file = MediaProbe::of(path);
        EXPECT_EQ(file.audioStreams.size(), c.tracks) << c.mode.toStdString();
        EXPECT_NEAR(file.duration, seconds, 1.0) << c.mode.toStdString() << " killed after " << seconds << " s";
        EXPECT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"}), 0) << "the file does not decode";

        const QList<UnfinishedRecordings::Entry> leftovers = UnfinishedRecordings::takeLeftovers();
        ASSERT_EQ(leftovers.size(), 1);
        EXPECT_EQ(leftovers[0].path, path);
        EXPECT_EQ(leftovers[0].appName.has_value(), c.mode == "application");
        EXPECT_TRUE(UnfinishedRecordings::takeLeftovers().isEmpty()) << "a leftover is offered twice";
    }
}

// A recording that ends as it should leaves nothing to find.
TEST_F(KilledRecordingTest, AFinishedOrFailedRecordingIsNotALeftover)
{
    const QString kept = m_folder.filePath("kept.m4a");
    QFile(kept).open(QIODevice::WriteOnly);
    UnfinishedRecordings::begin({kept, QString("Firefox")});
    UnfinishedRecordings::begin({m_folder.filePath("finished.m4a"), std::nullopt});
    UnfinishedRecordings::begin({m_folder.filePath("never-written.m4a"), std::nullopt});
    UnfinishedRecordings::end(m_folder.filePath("finished.m4a"));
    const QList<UnfinishedRecordings::Entry> leftovers = UnfinishedRecordings::takeLeftovers();
    ASSERT_EQ(leftovers.size(), 1) << "a finished or missing file was offered";
    EXPECT_EQ(leftovers[0].path, kept);
    EXPECT_EQ(leftovers[0].appName, QString("Firefox"));
}

} // namespace
