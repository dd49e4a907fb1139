// `scrivora --dictate` as a desktop's own keyboard shortcut runs it: handed to the running program without
// raising its window, and refused with a reason when the command is not one it knows.
#include "HangCeiling.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Launches given the same home share one runtime folder and so meet on one socket, apart from any
// copy the user is running.
QProcessEnvironment privateHome(const QString& home)
{
    QDir(home).mkpath("run");
    // The XDG standard asks for a runtime folder that just its owner can use.
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", home + "/share");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_RUNTIME_DIR", home + "/run");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

} // namespace

TEST(DictateLaunchTest, ACommandReachesTheRunningProgramWithoutItsWindow)
{
    QTemporaryDir home;
    const QProcessEnvironment environment = privateHome(home.path());
    QProcess first;
    first.setProcessEnvironment(environment);
    // Merged, so that the search below finds a message on either output channel.
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(SCRIVORA_APP, {});
    // The socket file shows that the first program is up; a second launch before that might find
    // nobody to take its command.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home.path() + "/run/scrivora.socket"); }, hangCeilingMs));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(SCRIVORA_APP, {"--dictate", "toggle"});
    ASSERT_TRUE(second.waitForFinished(hangCeilingMs));
    EXPECT_EQ(second.exitCode(), 0);

    // The private runtime folder holds no sound server: dictation is refused, saying why.
    QByteArray output;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // readAll hands out each byte once, so the pieces are gathered across polls; the checks
        // after the wait need the whole text.
        output += first.readAll();
        return output.contains("Dictation cannot start: Unable to reach the sound server");
    }, hangCeilingMs)) << output.toStdString();
    EXPECT_TRUE(output.contains("Another launch asked to toggle dictation"));
    // This absence tells something because the dictation request has already been seen in the same
    // output.
    EXPECT_FALSE(output.contains("Another launch asked for the main window"));
    first.terminate();
    first.waitForFinished(hangCeilingMs);
}

TEST(DictateLaunchTest, AnUnknownCommandIsRefusedBeforeAnythingStarts)
{
    QTemporaryDir home;
    QProcess launch;
    launch.setProcessEnvironment(privateHome(home.path()));
    launch.start(SCRIVORA_APP, {"--dictate", "sing"});
    ASSERT_TRUE(launch.waitForFinished(hangCeilingMs));
    EXPECT_EQ(launch.exitCode(), 1);
    EXPECT_TRUE(launch.readAllStandardError().contains("--dictate takes start, stop or toggle, not \"sing\""));
    // No socket means that the command was refused before the program could be reached by other
    // launches.
    EXPECT_FALSE(QFile::exists(home.path() + "/run/scrivora.socket"));
}
