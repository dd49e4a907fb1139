/*
 * Runs the update check against a local HTTP server that plays the feed, and compares the text,
 * version and download address the updater ends up with. The feed's address reaches the updater
 * through the application settings, so a test stores it before starting a check and the fixture
 * removes it afterwards. Results count once the updater signals that a check has finished. Time
 * comes from a fake clock, which lets the one-second limit be tested without waiting.
 */
#include "FakeScheduler.h"
#include "HangCeiling.h"
#include "LocalHttpServer.h"
#include "ui/shell/AppUpdaterVM.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class AppUpdaterTest : public ::testing::Test {
protected:
    FakeScheduler clock;
    LocalHttpServer server;

    // Settings outlive the test, and a feed left behind would break the one that expects none to
    // be configured.
    void TearDown() override { QSettings().remove(AppUpdaterVM::feedSettingKey); }

    void useFeed(const QByteArray& body, int status = 200)
    {
        server.serve("/feed.json", {status, body});
        QSettings().setValue(AppUpdaterVM::feedSettingKey, server.url("/feed.json").toString());
    }
    // The spy is set up before the check starts, so an outcome signalled within the call itself is
    // still caught. Waiting is for a further signal only, hence the look at the spy first. A
    // failed assertion leaves this helper but not the calling test.
    static void waitForOutcome(AppUpdaterVM& updater, const std::function<void()>& check)
    {
        QSignalSpy finished(&updater, &AppUpdaterVM::checkFinished);
        check();
        if (finished.isEmpty()) {
            ASSERT_TRUE(finished.wait(hangCeilingMs));
        }
    }
};

// Port 0 lets the system pick a free port; once the probe is closed, connections to it are
// refused. The number has to be read before closing, as a closed server reports 0.
QUrl closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port));
}

} // namespace

TEST_F(AppUpdaterTest, MissingVersionOrBuildReadsUnknown)
{
    AppUpdaterVM updater(clock, "", "");
    EXPECT_EQ(updater.currentVersion(), "Unknown");
    EXPECT_EQ(updater.currentBuild(), "Unknown");
    EXPECT_FALSE(updater.isChecking());
}

TEST_F(AppUpdaterTest, ComparesTheFeedsVersionWithOurs)
{
    struct Case {
        const char* feedVersion;
        bool updateAvailable;
        const char* text;
    };
    // A missing part counts as zero, so "0.1" is no newer than 0.1.0. When nothing newer exists
    // the text names the running version, even where the feed offers the older 0.0.9.
    const Case cases[] = {
        {"0.2.0", true, "Scrivora 0.2.0 is available. You have 0.1.0."},
        {"0.1.10", true, "Scrivora 0.1.10 is available. You have 0.1.0."},
        {"0.1.0", false, "Scrivora 0.1.0 is up to date."},
        {"0.1", false, "Scrivora 0.1.0 is up to date."},
        {"0.0.9", false, "Scrivora 0.1.0 is up to date."},
    };
    for (const Case& c : cases) {
        useFeed(QByteArray(R"({"version": ")") + c.feedVersion + R"(", "url": "https://downloads.test/scrivora"})");
        // A fresh updater for each row, so neither the last result nor its one-second hold carries
        // over; the clock does not move in this loop.
        AppUpdaterVM updater(clock, "0.1.0", "7");
        waitForOutcome(updater, [&] { updater.checkForUpdates(); });
        EXPECT_EQ(updater.updateAvailable(), c.updateAvailable) << c.feedVersion;
        EXPECT_EQ(updater.resultText(), c.text) << c.feedVersion;
        EXPECT_EQ(updater.latestVersion(), c.feedVersion);
        // The feed names an address in every row, but it is offered only along with a newer
        // version.
        EXPECT_EQ(updater.downloadUrl(), c.updateAvailable ? QUrl("https://downloads.test/scrivora") : QUrl());
    }
}

TEST_F(AppUpdaterTest, ReportsFeedsThatCannotBeUsed)
{
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        const char* textStart;
    };
    // For the server error only the beginning is fixed, because the rest describes the failed
    // request.
    const Case cases[] = {
        {"not JSON", "<html>", 200, "Could not check for updates: the update feed names no version."},
        {"no version", R"({"url": "https://x.test"})", 200, "Could not check for updates: the update feed names no version."},
        {"server error", "{}", 500, "Could not check for updates: "},
    };
    for (const Case& c : cases) {
        useFeed(c.body, c.status);
        AppUpdaterVM updater(clock, "0.1.0", "7");
        waitForOutcome(updater, [&] { updater.checkForUpdates(); });
        EXPECT_FALSE(updater.updateAvailable()) << c.name;
        EXPECT_TRUE(updater.resultText().startsWith(c.textStart)) << c.name << ": " << updater.resultText().toStdString();
    }
}

TEST_F(AppUpdaterTest, AnUnreachableFeedIsReported)
{
    QSettings().setValue(AppUpdaterVM::feedSettingKey, closedPortUrl().toString());
    AppUpdaterVM updater(clock, "0.1.0", "7");
    waitForOutcome(updater, [&] { updater.checkForUpdates(); });
    EXPECT_TRUE(updater.resultText().startsWith("Could not check for updates: ")) << updater.resultText().toStdString();
    EXPECT_FALSE(updater.updateAvailable());
}

TEST_F(AppUpdaterTest, WithoutAFeedUpdatesComeFromThePackageManager)
{
    AppUpdaterVM updater(clock, "0.1.0", "7");
    waitForOutcome(updater, [&] { updater.checkForUpdates(); });
    EXPECT_EQ(updater.resultText(), "Updates for Scrivora come from this system's package manager.");
    EXPECT_FALSE(updater.updateAvailable());
    // No request at all may go out, not even one whose result is ignored.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AppUpdaterTest, ChecksAtMostOncePerSecond)
{
    useFeed(R"({"version": "0.1.0"})");
    AppUpdaterVM updater(clock, "0.1.0", "7");
    waitForOutcome(updater, [&] {
        updater.checkForUpdates();
        // Checking is reported as soon as the call returns, and the second call is dropped, which
        // the single request counted below confirms.
        EXPECT_TRUE(updater.isChecking());
        updater.checkForUpdates();
    });
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(updater.isChecking()) << "stays checking for the full second";

    // 999 ms and then 1 ms make the full second, so the hold is tested on both sides of its limit.
    clock.advance(999ms);
    EXPECT_TRUE(updater.isChecking());
    clock.advance(1ms);
    EXPECT_FALSE(updater.isChecking());
    waitForOutcome(updater, [&] { updater.checkForUpdates(); });
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(AppUpdaterTest, BackgroundCheckSpeaksOnlyOfANewerVersion)
{
    struct Case {
        const char* name;
        bool reachable;
        QByteArray body;
        QString shown;
    };
    // Feeds that are broken or out of reach stay silent here, where a check the user asked for
    // reports them. The first row needs the j delimiter because its address contains a parenthesis
    // followed by a quote, which would end a plain raw string.
    const Case cases[] = {
        {"newer", true, R"j({"version": "1.0.0", "url": "javascript:alert(1)"})j", "Scrivora 1.0.0 is available. You have 0.1.0."},
        {"same", true, R"({"version": "0.1.0"})", ""},
        {"broken", true, "nonsense", ""},
        {"unreachable", false, "", ""},
    };
    for (const Case& c : cases) {
        if (c.reachable)
            useFeed(c.body);
        else
            QSettings().setValue(AppUpdaterVM::feedSettingKey, closedPortUrl().toString());
        AppUpdaterVM updater(clock, "0.1.0", "7");
        waitForOutcome(updater, [&] { updater.checkInBackground(); });
        EXPECT_EQ(updater.resultText(), c.shown) << c.name;
        // The clock has not moved, so a background check does not keep the one-second checking
        // state.
        EXPECT_FALSE(updater.isChecking()) << c.name;
        EXPECT_EQ(updater.downloadUrl(), QUrl()) << c.name << ": only web addresses are offered";
    }
}
