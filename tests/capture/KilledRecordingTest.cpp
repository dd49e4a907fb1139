#include "HangCeiling.h"
#include "RecorderFixture.h"

#include "capture/RecordingTimeline.h"
#include "capture/UnfinishedRecordings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

namespace {

using KilledRecordingTest = RecorderFixture;

// A recording process killed at several moments, the first before a second has passed, leaves a file
// whose length is the time it recorded, with all its tracks, and that the next start finds. The kill comes
// just after a fragment reached the disk, so a busy machine that runs the recorder late changes the
// moment, not the outcome.
TEST_F(KilledRecordingTest, AKilledRecordingKeepsItsSoundAndIsFoundAtTheNextStart)
{
    struct Case {
        QString mode;
        QString device;
        double seconds;
        int tracks;
    };
    // A null source hands out more than real time at first, as some devices do.
    const QList<Case> cases{
        {"microphone", "scrivora_sink.monitor", 0.8, 1},
        {"microphone", "scrivora_sink.monitor", 1.8, 1},
        {"microphone", "scrivora_sink.monitor", 8, 1},
        {"microphone", "scrivora_sink.monitor", 30, 1},
        {"microphone", "eager_source", 1.8, 1},
        {"microphone", "eager_source", 8, 1},
        {"application", "ToneMaker", 1.8, 2},
        {"application", "ToneMaker", 8, 2},
    };
    ASSERT_EQ(QProcess::execute("pactl", {"load-module", "module-null-source", "source_name=eager_source"}), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.toStdString() + " killed at " + std::to_string(c.seconds) + " s");
        // A tone of its own for each case: on a busy machine the earlier cases may outlast one tone.
        auto tone = m_server->play(MediaProbe::tone(m_folder.filePath("long.wav"), 120, 0.5), "ToneMaker");
        QProcess recorder;
        recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString folder = m_folder.filePath(c.device + QString::number(c.seconds));
        recorder.start(RECORDING_PROCESS, {c.mode, c.device, folder, QCoreApplication::applicationName()});
        // The recorder's own messages come first.
        QByteArray line;
        QList<QByteArray> started;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            while (recorder.canReadLine() && !line.startsWith("recording ")) {
                line = recorder.readLine().trimmed();
                if (line.startsWith("started "))
                    started = line.split(' ');
            }
            return line.startsWith("recording ") || recorder.state() == QProcess::NotRunning;
        }, hangCeilingMs));
        ASSERT_TRUE(line.startsWith("recording ") && started.size() == 3) << "exit " << recorder.exitCode();
        const qint64 beforeUs = started[1].toLongLong();
        const qint64 afterUs = started[2].toLongLong();
        const QString path = QString::fromLocal8Bit(line.mid(10));

        QTest::qWait(std::max(0, int(c.seconds * 1000 - (RecordingTimeline::steadyNowUs() - afterUs) / 1000)));
        const qint64 size = QFileInfo(path).size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(path).size() != size; }, hangCeilingMs)) << "no fragment reached the disk";
        const qint64 killUs = RecordingTimeline::steadyNowUs();
        recorder.kill();
        ASSERT_TRUE(recorder.waitForFinished(hangCeilingMs));
        EXPECT_EQ(recorder.exitStatus(), QProcess::CrashExit);

        // The recording's start lies between the two moments the recorder printed.
        const double longest = (killUs - beforeUs) / 1e6;
        const double shortest = (killUs - afterUs) / 1e6;
        MediaProbe file = MediaProbe::of(path);
        EXPECT_EQ(file.audioStreams.size(), c.tracks);
        EXPECT_GE(file.duration, shortest - 0.5) << "recorded " << shortest << " to " << longest << " s";
        EXPECT_LE(file.duration, longest + 0.5) << "recorded " << shortest << " to " << longest << " s";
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
