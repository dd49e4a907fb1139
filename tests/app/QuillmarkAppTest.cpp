#include "FakeScheduler.h"

#include "app/QuillmarkApp.h"
#include "ui/shell/QmlSetup.h"

#include <QFile>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QByteArray logText(QuillmarkApp& app)
{
    QFile file(app.logStoreVM().logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One application object per process, as in the program, so this is the only test that makes one.
TEST(QuillmarkAppTest, LaunchStepsRunOnEveryAppearanceButStartOnlyOnce)
{
    QmlSetup::prepare();
    FakeScheduler clock;
    QuillmarkApp app(clock, false, "7");
    // The update checker is made with the main window's content, not with the application object.
    EXPECT_EQ(app.updaterVM(), nullptr);

    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), "main-window");
    ASSERT_TRUE(app.updaterVM());
    EXPECT_EQ(app.updaterVM()->currentBuild(), "7");
    EXPECT_TRUE(app.appDelegate().hasSetupLogs());
    EXPECT_EQ(app.appDelegate().statusBarController(), &app.statusBarController());
    // The tray is set up after the appear handler has returned.
    EXPECT_TRUE(app.statusBarController().entries().isEmpty());
    QSignalSpy checks(app.updaterVM(), &AppUpdaterVM::checkFinished);
    clock.advance(0ms);
    EXPECT_EQ(app.statusBarController().entries().first().title, "Open Scrivora");

    // The tray's "Open Scrivora" brings a closed main window back, which runs the launch steps again.
    window->close();
    EXPECT_FALSE(window->isVisible());
    app.statusBarController().openMainWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app.showMainWindow(), window);
    clock.advance(1s);
    EXPECT_EQ(checks.count(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText(app).count("Setting up status bar...") == 2; }, 5000))
        << logText(app).toStdString();
    EXPECT_EQ(logText(app).count("This desktop has no system tray"), 1);
    // The queues started on the first appearance and only said so on the second.
    for (bool running : {app.transcribeJobQueueVM().isRunning(), app.transcribeJobExportQueueVM().isRunning(),
             app.transcribeJobDownloadingVM().isRunning(), app.transcribeJobAutoDetectVM().isRunning()})
        EXPECT_TRUE(running);
    EXPECT_EQ(logText(app).count("[Queue] Timer already running, skipping start"), 1);
    EXPECT_EQ(logText(app).count("[AutoDetect] Timer already running, skipping start"), 1);
    // On each appearance the queues start before the tray is set up.
    EXPECT_LT(logText(app).lastIndexOf("[Queue] startQueueTimer called"),
        logText(app).lastIndexOf("StatusBarController: Setting up status bar..."));

    // The meeting recorder stays closed until it is asked for by its identifier.
    EXPECT_EQ(app.window("meeting-recorder-widget"), nullptr);
    EXPECT_FALSE(app.openWindow("no-such-window"));
    ASSERT_TRUE(app.openWindow("meeting-recorder-widget"));
    EXPECT_EQ(app.window("meeting-recorder-widget")->title(), "Meeting Recorder");
    EXPECT_TRUE(app.window("meeting-recorder-widget")->isVisible());
}
