/*
 * Checks which dots DashboardCardsVM lights for the running recorders and how it finds installed
 * applications and their icons. The first test sets the microphone and application state on a new
 * view model per case and compares the dots and the number of change signals with a table. The
 * second writes a desktop entry and an icon file below XDG_DATA_HOME, where the lookups find them,
 * and removes both files again.
 */
#include "TextPrinters.h"
#include "ui/joblist/DashboardCardsVM.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(DashboardCardsTest, DotsFollowTheRecorders)
{
    struct Case {
        const char* name;
        bool mic;
        bool app;
        // The selected application's id, compared exactly; without one, application recording
        // lights no dot.
        std::optional<QString> bundleId;
        bool recording, recordingApp, zoom, teams;
    };
    const Case cases[] = {
        {"nothing records", false, false, std::nullopt, false, false, false, false},
        {"microphone", true, false, std::nullopt, true, false, false, false},
        {"Zoom's audio", false, true, "us.zoom.xos", false, false, true, false},
        {"Teams' audio", false, true, "com.microsoft.teams", false, false, false, true},
        {"new Teams' audio", false, true, "com.microsoft.teams2", false, false, false, true},
        {"another application", false, true, "org.example.player", false, true, false, false},
        {"case counts", false, true, "US.ZOOM.XOS", false, true, false, false},
        {"no application selected", false, true, std::nullopt, false, false, false, false},
        {"a selection without recording", false, false, "us.zoom.xos", false, false, false, false},
        {"microphone and an application", true, true, "org.example.player", true, true, false, false},
    };
    for (const Case& c : cases) {
        DashboardCardsVM cards;
        QSignalSpy dots(&cards, &DashboardCardsVM::dotsChanged);
        cards.setMicRecording(c.mic);
        cards.setAppRecording(c.app, c.bundleId);
        EXPECT_EQ(cards.recordingDot(), c.recording) << c.name;
        EXPECT_EQ(cards.recordingAppDot(), c.recordingApp) << c.name;
        EXPECT_EQ(cards.zoomDot(), c.zoom) << c.name;
        EXPECT_EQ(cards.teamsDot(), c.teams) << c.name;
        // One signal for each setter that changes something: microphone and application together
        // give 2, and a selection without recording gives 1 although no dot lights.
        EXPECT_EQ(dots.count(), int(c.mic) + int(c.app || c.bundleId.has_value())) << c.name;
    }
}

// Only the new Teams is installed: its card shows its own icon; Zoom's card is absent.
TEST(DashboardCardsTest, InstalledApplicationsBringTheirIcons)
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    QDir().mkpath(data + "/applications");
    QDir().mkpath(data + "/icons/hicolor/128x128/apps");
    QFile entry(data + "/applications/teams-for-linux.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nName=Teams\nIcon=teams-for-linux\n");
    entry.close();
    QFile icon(data + "/icons/hicolor/128x128/apps/teams-for-linux.png");
    ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
    // The file stays empty: the icon is found by its name and place, not its content.
    icon.close();

    DashboardCardsVM cards;
    // Whether an application is installed is known from construction, while its icon waits for
    // refreshIcons.
    EXPECT_FALSE(cards.property("isZoomInstalled").toBool());
    EXPECT_TRUE(cards.property("isTeamsInstalled").toBool());
    EXPECT_TRUE(cards.property("teamsIcon").toUrl().isEmpty()) << "looked up when the header shows";
    cards.refreshIcons();
    EXPECT_EQ(cards.property("teamsIcon").toUrl(), QUrl::fromLocalFile(icon.fileName()));
    EXPECT_TRUE(cards.property("zoomIcon").toUrl().isEmpty());

    // Only the file goes; fileName() still returns its path, so the comparison below holds.
    icon.remove();
    cards.refreshIcons();
    EXPECT_EQ(cards.property("teamsIcon").toUrl(), QUrl::fromLocalFile(icon.fileName()))
        << "Teams keeps its icon when none is found";
    // Otherwise Teams would still count as installed for later code that uses this data folder.
    entry.remove();
}

} // namespace
