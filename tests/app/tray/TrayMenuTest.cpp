// The tray's menu as widgets, which need a widget application of their own.
#include "TempHome.h"
#include "TestBuses.h"

#include "app/StatusBarController.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SystemSettingVM.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Two fixed inputs keep the expected menu text independent of the sound hardware on the test
// machine.
class TwoMicrophones : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override { return {{"mic-a", "Built-in Microphone"}, {"mic-b", "USB Headset"}}; }
};

// Flattens a menu to one string per entry so that a whole menu can be compared at once. A submenu
// recurses into "title > first, second"; its own check mark and shortcut are not reported.
QStringList describe(const QMenu& menu)
{
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            lines << "---";
        else if (action->menu())
            lines << action->text() + " > " + describe(*action->menu()).join(", ");
        else
            lines << action->text() + (action->isChecked() ? " [x]" : "") + (action->shortcut().isEmpty() ? "" : " " + action->shortcut().toString());
    }
    return lines;
}

} // namespace

TEST(TrayMenuTest, MenuWidgetsFollowTheEntries)
{
    QTemporaryDir folder;
    auto context = std::move(ModelContext::open(folder.path() + "/default.store",
        std::make_shared<SecretFileStore>(folder.path() + "/secrets.json")).value());
    SystemSettingVM settings(*context);
    // Set before the menu is built. The id matches the second device, so the expected check mark
    // falls on USB Headset.
    settings.setDefaultMicID(QString("mic-b"));
    TwoMicrophones microphones;
    StatusBarController controller(true, microphones);
    controller.setupStatusBar(&settings);
    // Comes after setup, so the expected texts hold only if the tray's menu reflects a status that
    // arrives later.
    controller.setRecordingStatus({true, RecordingStatus::AppAudio{true, "Zoom"}});

    auto* tray = controller.findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(tray);
    ASSERT_TRUE(tray->contextMenu());
    EXPECT_EQ(describe(*tray->contextMenu()),
        QStringList({"Open Scrivora", "Stop Recording Zoom", "Stop Recording", "---",
            "Microphone > Built-in Microphone, USB Headset [x]", "---", "Quit Ctrl+Q"}));
    EXPECT_FALSE(tray->icon().isNull());
}

TEST(TrayMenuTest, SetupPrintsTheButtonItConfigured)
{
    QTemporaryDir folder;
    auto context = std::move(ModelContext::open(folder.path() + "/default.store",
        std::make_shared<SecretFileStore>(folder.path() + "/secrets.json")).value());
    SystemSettingVM settings(*context);
    TwoMicrophones microphones;
    StatusBarController controller(true, microphones);

    // Capture starts right before setup, which keeps anything printed during construction out of
    // the lines examined.
    testing::internal::CaptureStdout();
    controller.setupStatusBar(&settings);
    const QStringList printed = QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n');

    // The position is read back from the tray because it depends on the platform. A geometry of
    // 24x24 at 10,5 would need frame QRect(10,5 24x24) and bounds QRect(0,0 24x24).
    const QRect frame = controller.findChild<QSystemTrayIcon*>()->geometry();
    const QString rect = QString("QRect(%1,%2 %3x%4)");
    EXPECT_TRUE(printed.contains("StatusBarController: Button configured, frame: "
        + rect.arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
        + ", bounds: " + rect.arg(0).arg(0).arg(frame.width()).arg(frame.height())))
        << printed.join('\n').toStdString();
    const QStringList images = printed.filter("StatusBarController: Button image is now: ");
    ASSERT_EQ(images.size(), 1) << printed.join('\n').toStdString();
    EXPECT_TRUE(images.first().contains("QIcon(")) << images.first().toStdString();
    // A null icon would also pass the check for "QIcon(", so it is excluded separately.
    EXPECT_FALSE(images.first().contains("QIcon(null)"));
}

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plugin while being constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TempHome home;
    TestBuses buses;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
