/*
 * Checks that the tray controller's menu follows the chosen microphone, the device list and the
 * recording state. The test drives a controller over a real settings store in a temporary folder
 * and reads the result from entries(), so it needs no visible tray. A second settings object on
 * the same context shows what has been stored.
 */
#include "FakeScheduler.h"

#include "app/StatusBarController.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SystemSettingVM.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FakeMicrophones : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override { return devices; }
    // Public and changeable, so a test can plug in a device between two rebuilds of the menu.
    QList<AudioDevice> devices{{"mic-a", "Built-in Microphone"}, {"mic-b", "USB Headset"}};
};

// Collects the check marks of the "Microphone" submenu in device order; the list is empty if there
// is no such menu.
QList<bool> marks(const StatusBarController& controller)
{
    QList<bool> result;
    for (const StatusMenuEntry& menu : controller.entries()) {
        if (menu.title != "Microphone")
            continue;
        for (const StatusMenuEntry& entry : menu.submenu)
            result << entry.checked;
    }
    return result;
}

} // namespace

TEST(StatusBarControllerTest, ChoosingAMicrophoneStoresItAtOnceAndMovesTheMark)
{
    QTemporaryDir folder;
    auto context = std::move(ModelContext::open(folder.path() + "/default.store",
        std::make_shared<SecretFileStore>(folder.path() + "/secrets.json")).value());
    FakeScheduler clock;
    SystemSettingVM settings(*context, clock);
    settings.setDefaultMicID(QString("mic-a"));
    FakeMicrophones microphones;
    StatusBarController controller(false, microphones);
    controller.setupStatusBar(&settings);
    EXPECT_FALSE(controller.hasTrayItem());
    EXPECT_EQ(marks(controller), QList<bool>({true, false}));

    controller.selectMicrophone("mic-b");
    EXPECT_EQ(marks(controller), QList<bool>({false, true}));
    // Saved without the debounce: a fresh view of the store sees it before any tick.
    SystemSettingVM reloaded(*context, clock);
    EXPECT_EQ(reloaded.defaultMicID(), QString("mic-b"));

    // The device list is read afresh at each rebuild, and a recording adds its stop entry.
    microphones.devices.append(AudioDevice{"mic-c", "Webcam"});
    // A changed recording status rebuilds the menu, which is what brings the new device in.
    controller.setRecordingStatus({true, std::nullopt});
    EXPECT_EQ(controller.entries()[1].title, "Stop Recording");
    // The mark stays with "mic-b" and the added device comes last, unmarked.
    EXPECT_EQ(marks(controller), QList<bool>({false, true, false}));
}
