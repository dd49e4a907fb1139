#include "HangCeiling.h"

#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(SingleInstanceTest, ASecondClaimActivatesTheFirstInstance)
{
    QTemporaryDir folder;
    const QString name = folder.path() + "/scrivora.socket";
    SingleInstance first(name);
    ASSERT_TRUE(first.claim());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    SingleInstance second(name);
    EXPECT_FALSE(second.claim());
    ASSERT_TRUE(activations.wait(hangCeilingMs));
    EXPECT_EQ(activations.count(), 1);
}

TEST(SingleInstanceTest, ASocketLeftByACrashedInstanceIsTakenOver)
{
    QTemporaryDir folder;
    const QString name = folder.path() + "/scrivora.socket";
    QFile leftover(name);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    SingleInstance instance(name);
    EXPECT_TRUE(instance.claim());
    SingleInstance later(name);
    EXPECT_FALSE(later.claim());
}

TEST(SingleInstanceTest, StartingTheProgramAgainShowsTheRunningOne)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath("run");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.path() + "/share");
    environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
    environment.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(SCRIVORA_APP, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home.path() + "/run/scrivora.socket"); }, hangCeilingMs));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(SCRIVORA_APP, {});
    ASSERT_TRUE(second.waitForFinished(hangCeilingMs));
    EXPECT_EQ(second.exitCode(), 0);

    QByteArray output;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        output += first.readAll();
        return output.contains("Another launch asked for the main window");
    }, hangCeilingMs)) << output.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(hangCeilingMs);
}
