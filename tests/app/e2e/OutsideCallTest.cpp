// The user is in a call while the tests run: a process of the same user named like Zoom's client holds two UDP
// sockets on loopback and plays into the sound server the tests' programs reach by default. The suite's cases
// that start the application, a recorder or a picture run beside it, each under the launcher ctest uses, and
// must pass as they do on a quiet machine: none of them may take the user's call for one of its own.
#include "HangCeiling.h"
#include "MeetingClient.h"
#include "PulseServer.h"

#include "capture/LsofMeetingProbe.h"
#include "model/Scheduler.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
    QString name;
    QString program;
    QStringList arguments;
    bool xvfb;
};

QList<Case> cases(const QString& pictures)
{
    return {
        {"meeting detection and recorders", CAPTURE_TESTS, {}, false},
        {"the recording sheets", RECORDING_SHEET_TESTS, {}, false},
        {"a transcript edit across a restart", SEGMENT_EDIT_E2E_TESTS, {}, true},
        {"an AI chat typed into the window", AI_CHAT_E2E_TESTS, {}, true},
        {"a call the test starts", MEETING_E2E_TESTS, {}, true},
        {"the app-recording sheet's picture", MAIN_WINDOW_SHOT, {"app-recording-sheet", pictures + "/app-recording-sheet.png"}, true},
        {"the application picker's picture", MAIN_WINDOW_SHOT, {"app-picker", pictures + "/app-picker.png"}, true},
    };
}

// The call as the user's own lsof sees it, with no scope.
bool callIsVisible()
{
    qunsetenv(LsofMeetingProbe::rootVariable);
    LsofMeetingProbe probe(Scheduler::system());
    std::optional<MeetingProbe::Answer> answer;
    probe.check([&](MeetingProbe::Answer a) { answer = a; });
    return QTest::qWaitFor([&] { return answer.has_value(); }, hangCeilingMs) && answer->zoom;
}

TEST(OutsideCallTest, TheSuitesRecordingAndPictureCasesPassBesideTheUsersCall)
{
    // The user's desktop sound server, which test programs reach unless they start their own.
    PulseServer desktop(QDir::homePath() + "/desktop-pulse");
    ASSERT_TRUE(desktop.ready()) << "the stand-in desktop sound server did not start";
    MeetingClient zoom(QDir::homePath() + "/clients", "zoom", 2, "paplay",
                       {"--raw", "--client-name=Zoom", "--device=scrivora_sink", "/dev/urandom"});
    ASSERT_TRUE(zoom.started());
    ASSERT_TRUE(QTest::qWaitFor(callIsVisible, hangCeilingMs)) << "the real lsof never saw the outside call";

    const QString pictures = QDir::homePath() + "/pictures";
    QDir().mkpath(pictures);
    for (const Case& c : cases(pictures)) {
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", c.xvfb ? "xcb" : "offscreen");
        run.setProcessEnvironment(environment);
        run.start(TEST_LAUNCHER, (c.xvfb ? QStringList{"--xvfb"} : QStringList{}) + QStringList{c.program} + c.arguments);
        // Each case ends by itself or by ctest's time limit; only a hang outlasts it.
        ASSERT_TRUE(run.waitForFinished(-1));
        const QByteArray output = run.readAll();
        EXPECT_TRUE(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0)
            << c.name.toStdString() << " failed beside the user's call:\n" << output.right(8000).toStdString();
        ASSERT_TRUE(zoom.started()) << "the outside call ended during " << c.name.toStdString();
    }
}

} // namespace
