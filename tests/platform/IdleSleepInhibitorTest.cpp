#include "FakeInhibitServices.h"
#include "PrivateBus.h"

#include "platform/IdleSleepInhibitor.h"

#include <gtest/gtest.h>

namespace {

const QString screenSaverName = "org.freedesktop.ScreenSaver";
const QString screenSaverPath = "/org/freedesktop/ScreenSaver";
const QString login1Name = "org.freedesktop.login1";
const QString login1Path = "/org/freedesktop/login1";

TEST(IdleSleepInhibitor, HoldsOneScreenSaverInhibitionUntilReleased)
{
    PrivateBus session;
    ASSERT_TRUE(session.isRunning());
    auto* screenSaver = new FakeScreenSaver;
    ASSERT_TRUE(session.serve(screenSaverName, screenSaverPath, screenSaver));

    IdleSleepInhibitor inhibitor(session.connection(), PrivateBus::disconnected());
    EXPECT_FALSE(inhibitor.acquire("Transcribing audio"));
    EXPECT_TRUE(inhibitor.isHeld());
    EXPECT_FALSE(inhibitor.acquire("Transcribing audio"));
    inhibitor.release();
    EXPECT_FALSE(inhibitor.isHeld());
    inhibitor.release();
    EXPECT_FALSE(inhibitor.acquire("Downloading audio/video files"));

    EXPECT_EQ(screenSaver->calls(), (QStringList{"Inhibit Scrivora Transcribing audio -> 41", "UnInhibit 41",
                                                 "Inhibit Scrivora Downloading audio/video files -> 42"}));
}

TEST(IdleSleepInhibitor, ReleasesWhenDestroyed)
{
    PrivateBus session;
    ASSERT_TRUE(session.isRunning());
    auto* screenSaver = new FakeScreenSaver;
    ASSERT_TRUE(session.serve(screenSaverName, screenSaverPath, screenSaver));
    {
        IdleSleepInhibitor inhibitor(session.connection(), PrivateBus::disconnected());
        ASSERT_FALSE(inhibitor.acquire("Transcribing audio"));
    }
    EXPECT_EQ(screenSaver->calls(), (QStringList{"Inhibit Scrivora Transcribing audio -> 41", "UnInhibit 41"}));
}

TEST(IdleSleepInhibitor, FallsBackToALogin1IdleLockHeldByItsDescriptor)
{
    PrivateBus session;
    PrivateBus system;
    ASSERT_TRUE(session.isRunning() && system.isRunning());
    auto* login1 = new FakeLogin1;
    ASSERT_TRUE(system.serve(login1Name, login1Path, login1));

    IdleSleepInhibitor inhibitor(session.connection(), system.connection());
    EXPECT_FALSE(inhibitor.acquire("Transcribing audio"));
    EXPECT_TRUE(inhibitor.isHeld());
    EXPECT_EQ(login1->calls(), QStringList{"Inhibit idle Scrivora Transcribing audio block"});
    EXPECT_FALSE(login1->lockReleased(0));

    inhibitor.release();
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_TRUE(login1->lockReleased(10000));
}

TEST(IdleSleepInhibitor, HoldsNothingWhereNoInhibitorAnswers)
{
    PrivateBus session;
    ASSERT_TRUE(session.isRunning());
    for (const QDBusConnection& bus : {session.connection(), PrivateBus::disconnected()}) {
        IdleSleepInhibitor inhibitor(bus, PrivateBus::disconnected());
        const Status result = inhibitor.acquire("Transcribing audio");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->domain, "IdleSleepInhibitor");
        EXPECT_TRUE(result->description.startsWith("No idle inhibitor answered")) << result->description.toStdString();
        EXPECT_FALSE(inhibitor.isHeld());
        inhibitor.release();
    }
}

} // namespace
