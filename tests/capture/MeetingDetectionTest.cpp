/*
 * Tests meeting detection from the parsing of lsof output up to the detector's polling and change
 * signals. Some tests feed the probe a fixed table or a scripted lsof, others run the real lsof
 * over client processes holding real UDP sockets, and one gives the detector a probe answered by
 * hand. Polling and time limits follow a fake clock that the tests advance, while child processes
 * run in real time, so waiting for them spins the Qt event loop. The tests therefore first wait
 * for a process to reach a known state and only then move the clock.
 */
#include "FakeMeetingProbe.h"
#include "FakeScheduler.h"
#include "HangCeiling.h"
#include "MeetingClient.h"
#include "StdoutCapture.h"

#include "capture/LsofMeetingProbe.h"
#include "capture/MeetingDetector.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A stand-in for lsof that prints a table copied from a real run, after what extra does.
QString fakeLsof(const QTemporaryDir& dir, const QByteArray& table, const QByteArray& extra = {})
{
    QString path = dir.filePath("lsof");
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    // The script notes its process id before anything else, so the pid file's appearance tells a
    // test that the listing is running. The quoted heredoc mark keeps the shell from expanding the
    // table. Both extra and a table that isn't empty must end in a newline, or the closing mark
    // would not stand on its own line.
    script.write("#!/bin/sh\necho $$ > '" +
                 dir.filePath("pid").toUtf8() + "'\n" + extra + "cat <<'TABLE'\n" + table + "TABLE\n");
    // Closing writes the text out and lets the script be executed; Linux refuses to run a file
    // that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Turns the callback into a return value by running the event loop until the answer arrives. The
// fallback is reached only after the expectation has already failed.
MeetingProbe::Answer runProbe(LsofMeetingProbe& probe)
{
    std::optional<MeetingProbe::Answer> answer;
    probe.check([&](MeetingProbe::Answer a) { answer = a; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, hangCeilingMs));
    return answer.value_or(MeetingProbe::Answer{true, true});
}

} // namespace

// Each table is the output of `lsof -n -P +c 0 -u <uid> -a -i UDP -F pcf` (lsof 4.95) for processes of these names
// holding that many UDP sockets.
TEST(MeetingDetectionTest, ProcessNamesMatchExactlyAndTeamsNeedsTwoSockets)
{
    struct Case {
        QByteArray table;
        bool zoom;
        bool teams;
    };
    // In these tables a p line opens a process, c gives its name and each f line is one socket. So
    // "zoom.real" counts, "zoomer" and "Zoom" do not, and teams-for-linux changes from no call to
    // a call between one f line and two.
    const QList<Case> cases{
        {"p22168\nczoom\nf3\n", true, false},
        {"p22170\nczoom.real\nf3\n", true, false},
        {"p22171\nczoomer\nf3\np22172\ncZoom\nf3\n", false, false},
        {"p22169\ncteams-for-linux\nf3\n", false, false},
        {"p22169\ncteams-for-linux\nf3\nf4\n", false, true},
        // Sockets of two processes of one client add up.
        {"p22173\ncteams\nf3\np22174\ncteams\nf3\n", false, true},
        {"p22175\ncfirefox\nf3\nf4\nf5\n", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        MeetingProbe::Answer answer = LsofMeetingProbe::parse(c.table);
        EXPECT_EQ(answer.zoom, c.zoom) << c.table.toStdString();
        EXPECT_EQ(answer.teams, c.teams) << c.table.toStdString();
    }
}

// The real lsof over real processes: a copy of sleep named like the client, holding UDP sockets.
TEST(MeetingDetectionTest, RealLsofFindsTheCallOfAProcessNamedLikeAMeetingClient)
{
    struct Case {
        QString name;
        int sockets;
        bool zoom;
        bool teams;
    };
    // The zoom client without sockets shows that the name alone is not a call.
    const QList<Case> cases{
        {"zoom", 1, true, false},
        {"zoomer", 1, false, false},
        {"teams-for-linux", 1, false, false},
        {"teams-for-linux", 2, false, true},
        {"zoom", 0, false, false},
    };
    QTemporaryDir dir;
    FakeScheduler clock;
    LsofMeetingProbe probe(clock);
    ASSERT_FALSE(runProbe(probe).zoom) << "a zoom client already holds a UDP socket on this machine";
    for (const Case& c : cases) {
        // Lives for one case: its destructor ends the process at the end of the loop body, so its
        // sockets cannot count in the next case.
        MeetingClient client(dir.path(), c.name, c.sockets, "sleep", {"30"});
        ASSERT_TRUE(client.started());
        QFile comm("/proc/" + QString::number(client.processId()) + "/comm");
        // Until the launcher executes the copy, the process still bears Python's name. Once the
        // name matches, the sockets are open too, since the launcher binds them first. Linux keeps
        // at most 15 characters here, which "teams-for-linux" just fills.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            comm.open(QIODevice::ReadOnly);
            const bool named = comm.readAll().trimmed() == c.name.toUtf8();
            comm.close();
            return named;
        }, hangCeilingMs));
        MeetingProbe::Answer answer = runProbe(probe);
        EXPECT_EQ(answer.zoom, c.zoom) << c.name.toStdString() << " " << c.sockets;
        EXPECT_EQ(answer.teams, c.teams) << c.name.toStdString() << " " << c.sockets;
    }

    // A listing program that cannot be started must still lead to an answer, and to one without a
    // call.
    LsofMeetingProbe missing(clock, dir.filePath("no-such-lsof"));
    EXPECT_FALSE(runProbe(missing).zoom);
}

// A probe scoped to a process counts the calls of that process and its descendants only, so an application
// started by a test never takes the user's own call for one.
TEST(MeetingDetectionTest, AScopedProbeCountsOnlyTheCallsUnderItsRoot)
{
    QTemporaryDir dir;
    FakeScheduler clock;
    // Both clients are children of this test, so the second is a sibling of the call: a running
    // process with no call beneath it.
    MeetingClient zoom(dir.path(), "zoom", 1, "sleep", {"60"});
    MeetingClient beside(dir.path(), "sleeper", 0, "sleep", {"60"});
    ASSERT_TRUE(zoom.started() && beside.started());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QFile comm("/proc/" + QString::number(zoom.processId()) + "/comm");
        return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "zoom";
    }, hangCeilingMs));
    struct Case {
        const char* name;
        QByteArray root;
        bool zoom;
    };
    // The ended process is given by a number above the highest process id Linux hands out, so
    // nothing running can have it. An empty value means no scope at all.
    const QList<Case> cases{
        {"the test, which started the call", QByteArray::number(QCoreApplication::applicationPid()), true},
        {"the call's own process", QByteArray::number(zoom.processId()), true},
        {"a process beside the call", QByteArray::number(beside.processId()), false},
        {"a process that has ended", "999999999", false},
        {"no scope", "", true},
    };
    const QByteArray saved = qgetenv(LsofMeetingProbe::rootVariable);
    for (const Case& c : cases) {
        qputenv(LsofMeetingProbe::rootVariable, c.root);
        LsofMeetingProbe probe(clock);
        EXPECT_EQ(runProbe(probe).zoom, c.zoom) << c.name;
    }
    // Later tests in this process read the same environment. If the variable was unset before, it
    // comes back empty, which the last case shows to count as no scope.
    qputenv(LsofMeetingProbe::rootVariable, saved);
}

// Beside two busy processes per core a listing has taken over two seconds; it must still name the call.
// The call is listed as this test's own process, which any scope of the probe counts.
TEST(MeetingDetectionTest, AListingSlowedByALoadedMachineStillAnswers)
{
    QTemporaryDir dir;
    FakeScheduler clock;
    const QString go = dir.filePath("go");
    const QByteArray table = "p" + QByteArray::number(QCoreApplication::applicationPid()) + "\nczoom\nf3\n";
    // The script loops until the go file exists, so the test decides when the listing finishes,
    // however fast the machine is.
    LsofMeetingProbe probe(clock, fakeLsof(dir, table,
                                           "while [ ! -e '" + go.toUtf8() + "' ]; do sleep 0.05; done\n"));
    std::optional<MeetingProbe::Answer> answer;
    probe.check([&](MeetingProbe::Answer a) { answer = a; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath("pid")); }, hangCeilingMs));
    // Five seconds pass for the probe at once, after the pid file has shown the listing to be
    // running. The listing must survive them, as its table is released only afterwards.
    clock.advance(std::chrono::seconds(5));
    QFile started(go);
    ASSERT_TRUE(started.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, hangCeilingMs));
    EXPECT_TRUE(answer->zoom);
    EXPECT_FALSE(answer->unknown);
}

TEST(MeetingDetectionTest, AListingThatHangsIsKilledAtTheTimeLimit)
{
    QTemporaryDir dir;
    FakeScheduler clock;
    // The sleep comes before the table is printed, so an answer naming the call could not come
    // from this listing within the time limit.
    LsofMeetingProbe probe(clock, fakeLsof(dir, "p22168\nczoom\nf3\n", "sleep 30\n"));
    std::optional<MeetingProbe::Answer> answer;
    probe.check([&](MeetingProbe::Answer a) { answer = a; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath("pid")); }, hangCeilingMs));
    QTest::qWait(100);
    EXPECT_FALSE(answer);
    // Stopping one millisecond short and then adding it pins the limit to its exact value.
    clock.advance(LsofMeetingProbe::timeLimit - std::chrono::milliseconds(1));
    EXPECT_FALSE(answer);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, hangCeilingMs));
    EXPECT_FALSE(answer->zoom);
    EXPECT_TRUE(answer->unknown) << "a killed listing is neither a call nor the end of one";
    // The entry in /proc goes away only when the process has ended and its parent has collected
    // it, so this checks both.
    QFile pidFile(dir.filePath("pid"));
    pidFile.open(QIODevice::ReadOnly);
    EXPECT_FALSE(QFile::exists("/proc/" + pidFile.readAll().trimmed())) << "the listing still runs";
}

// Walks the clock through ticks at 2, 4, 6 and 8 seconds: a look starts, a tick is skipped while
// it is unanswered, a second look repeats the answer, and the last tick finds detection off.
TEST(MeetingDetectionTest, PollsEveryTwoSecondsAndSkipsWhileALookRuns)
{
    FakeScheduler clock;
    auto owned = std::make_unique<FakeMeetingProbe>();
    // The detector takes ownership below; this reference still reaches the probe for as long as
    // the detector keeps it.
    FakeMeetingProbe& probe = *owned;
    // Left empty, the setting does not stop the looks; only an explicit false does, further down.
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
    // The second look gave the same answer, so no second change was signalled.
    EXPECT_EQ(changes, QList<bool>({true}));

    detect = false;
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_TRUE(probe.pending.empty()) << "looked although detection is off";
    // Switching detection off leaves the last known state as it was.
    EXPECT_TRUE(detector.isMeetingRunning());
    QString printed = out.text();
    EXPECT_EQ(printed.count("[MeetingDetector] Timer started, interval: 2.0s"), 1);
    EXPECT_EQ(printed.count("[MeetingDetector] Previous check still running, skipping this cycle"), 1);
    EXPECT_EQ(printed.count("[MeetingDetector] Meeting state changed to: true"), 1);
    EXPECT_EQ(printed.count("[MeetingDetector] detectMeetings disabled, skipping check"), 1);
}

// A call runs and the real lsof finds it; then a listing is cut off by the time limit, as on a machine
// too busy to answer in time. The call still counts as running; the next listing that answers decides.
TEST(MeetingDetectionTest, AListingCutOffByTheTimeLimitKeepsTheCallRunning)
{
    QTemporaryDir dir;
    FakeScheduler clock;
    // Probe and detector share the fake clock, so a listing can run out of time only where the
    // test advances it.
    MeetingDetector detector([] { return std::optional<bool>(true); }, std::make_unique<LsofMeetingProbe>(clock), clock);
    QList<bool> changes;
    QObject::connect(&detector, &MeetingDetector::meetingRunningChanged, [&](bool, bool now) { changes << now; });
    auto zoom = std::make_unique<MeetingClient>(dir.path(), "zoom", 1, "sleep", QStringList{"60"});
    ASSERT_TRUE(zoom->started());
    // The detector's timer is never started here, so each look is asked for by hand. Asking
    // repeatedly covers looks made before the launcher has become the client.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        detector.checkMeetings();
        return detector.isMeetingRunning();
    }, hangCeilingMs)) << "the real lsof did not find the call";

    StdoutCapture out;
    // The loop above may have left a look running, in which case this call is skipped; either way
    // one is under way. The clock then jumps to the limit without the event loop running in
    // between, so the listing's output cannot be handled first.
    detector.checkMeetings();
    clock.advance(LsofMeetingProbe::timeLimit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.text().contains("keeping the last state"); }, hangCeilingMs));
    EXPECT_TRUE(detector.isMeetingRunning()) << "a listing that gave no answer ended the call";

    zoom.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        detector.checkMeetings();
        return !detector.isMeetingRunning();
    }, hangCeilingMs));
    // The listing that was cut off added no entry of its own: the only changes are the call's
    // start and its real end.
    EXPECT_EQ(changes, QList<bool>({true, false}));
}
