#include "FakeMeetingProbe.h"
#include "FakeScheduler.h"
#include "StdoutCapture.h"

#include "capture/LsofMeetingProbe.h"
#include "capture/MeetingDetector.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A stand-in for lsof that prints a fixed process table and records its arguments.
QString fakeLsof(const QTemporaryDir& dir, const QByteArray& table, const QByteArray& extra = {})
{
    QString path = dir.filePath("lsof");
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\nprintf '%s ' \"$@\" > '" + dir.filePath("args").toUtf8() + "'\necho $$ > '" +
                 dir.filePath("pid").toUtf8() + "'\n" + extra + "cat <<'TABLE'\n" + table + "TABLE\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

MeetingProbe::Answer runProbe(LsofMeetingProbe& probe)
{
    std::optional<MeetingProbe::Answer> answer;
    probe.check([&](MeetingProbe::Answer a) { answer = a; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    return answer.value_or(MeetingProbe::Answer{true, true});
}

} // namespace

TEST(MeetingDetectionTest, ProcessNamesMatchExactlyAndTeamsNeedsTwoSockets)
{
    struct Case {
        QByteArray table;
        bool zoom;
        bool teams;
    };
    const QList<Case> cases{
        {"p10\nczoom\nf30\n", true, false},
        {"p10\nczoom.real\nf30\n", true, false},
        {"p10\nczoomer\nf30\np11\ncZoom\nf4\n", false, false},
        {"p20\ncteams-for-linux\nf5\n", false, false},
        {"p20\ncteams-for-linux\nf5\nf6\n", false, true},
        // Sockets of two processes of one client add up, as the old line count did.
        {"p20\ncteams\nf5\np21\ncteams\nf7\n", false, true},
        {"p30\ncfirefox\nf5\nf6\nf7\n", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        MeetingProbe::Answer answer = LsofMeetingProbe::parse(c.table);
        EXPECT_EQ(answer.zoom, c.zoom) << c.table.toStdString();
        EXPECT_EQ(answer.teams, c.teams) << c.table.toStdString();
    }
}

TEST(MeetingDetectionTest, TheListingRunsWithoutAShellAndItsTableIsRead)
{
    QTemporaryDir dir;
    FakeScheduler clock;
    LsofMeetingProbe probe(clock, fakeLsof(dir, "p10\nczoom\nf30\n"));
    MeetingProbe::Answer answer = runProbe(probe);
    EXPECT_TRUE(answer.zoom);
    EXPECT_FALSE(answer.teams);
    QFile args(dir.filePath("args"));
    args.open(QIODevice::ReadOnly);
    EXPECT_EQ(args.readAll().trimmed(), "-n -P +c 0 -i UDP -F pc");

    LsofMeetingProbe missing(clock, dir.filePath("no-such-lsof"));
    EXPECT_FALSE(runProbe(missing).zoom);
}

TEST(MeetingDetectionTest, AListingThatHangsIsKilledAtTheTimeLimit)
{
    QTemporaryDir dir;
    FakeScheduler clock;
    LsofMeetingProbe probe(clock, fakeLsof(dir, "p10\nczoom\nf30\n", "sleep 30\n"));
    std::optional<MeetingProbe::Answer> answer;
    probe.check([&](MeetingProbe::Answer a) { answer = a; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath("pid")); }, 10000));
    QTest::qWait(100);
    EXPECT_FALSE(answer);
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(answer);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_FALSE(answer->zoom) << "a killed listing counts as no call";
    QFile pidFile(dir.filePath("pid"));
    pidFile.open(QIODevice::ReadOnly);
    EXPECT_FALSE(QFile::exists("/proc/" + pidFile.readAll().trimmed())) << "the listing still runs";
}

TEST(MeetingDetectionTest, PollsEveryTwoSecondsAndSkipsWhileALookRuns)
{
    FakeScheduler clock;
    auto owned = std::make_unique<FakeMeetingProbe>();
    FakeMeetingProbe& probe = *owned;
    std::optional<bool> detect;
    MeetingDetector detector([&] { return detect; }, std::move(owned), clock);
    QList<bool> changes;
    QObject::connect(&detector, &MeetingDetector::meetingRunningChanged, [&](bool, bool now) { changes << now; });
    StdoutCapture out;
    detector.startMeetingDetection();
    detector.startMeetingDetection();
    EXPECT_EQ(clock.pendingCount(), 1) << "a second start added a timer";

    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(probe.pending.empty());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(probe.pending.size(), 1u);
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(probe.pending.size(), 1u) << "a second look started while one ran";
    probe.answer({true, false});
    EXPECT_TRUE(detector.isMeetingRunning());
    clock.advance(std::chrono::milliseconds(2000));
    probe.answer({true, false});
    EXPECT_EQ(changes, QList<bool>({true}));

    detect = false;
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_TRUE(probe.pending.empty()) << "looked although detection is off";
    EXPECT_TRUE(detector.isMeetingRunning());
    QString printed = out.text();
    EXPECT_EQ(printed.count("[MeetingDetector] Timer started, interval: 2.0s"), 1);
    EXPECT_EQ(printed.count("[MeetingDetector] Previous check still running, skipping this cycle"), 1);
    EXPECT_EQ(printed.count("[MeetingDetector] Meeting state changed to: true"), 1);
    EXPECT_EQ(printed.count("[MeetingDetector] detectMeetings disabled, skipping check"), 1);
}
