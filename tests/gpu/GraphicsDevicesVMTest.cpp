// The settings' graphics devices over the real Vulkan loader: Mesa's software device listed and, when named
// as the tests name it, in use; nothing looked for while the setting keeps models on the processor; a
// machine without a driver said so.
#include "ScopedVariable.h"

#include "HangCeiling.h"
#include "ui/settings/GraphicsDeviceList.h"
#include "ui/settings/GraphicsDevicesVM.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Units = mlrt::ComputeUnits;

void waitForSearch(const GraphicsDeviceList& list)
{
    QDeadlineTimer ceiling(hangCeilingMs);
    while (!list.found() && !ceiling.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(list.found()) << "the search for devices never ended";
}

struct Shown {
    QVariantList devices;
    QString note;
    QString used;
};

// The page's view after the search its setting starts (none under "cpuOnly").
Shown shownUnder(GraphicsDeviceList& list, Units units)
{
    GraphicsDevicesVM page(list, [units] { return units; });
    if (units == Units::cpuAndGPU || units == Units::all)
        waitForSearch(list);
    return {page.devices(), page.note(), page.usedText()};
}

QVariantMap llvmpipeRow(const QVariantList& devices)
{
    for (const QVariant& row : devices)
        if (row.toMap().value("name").toString().startsWith("llvmpipe"))
            return row.toMap();
    return {};
}

TEST(GraphicsDevicesVMTest, theNamedSoftwareDeviceIsListedAndInUse)
{
    for (Units units : {Units::cpuAndGPU, Units::all}) {
        GraphicsDeviceList list;
        const Shown shown = shownUnder(list, units);
        const QVariantMap row = llvmpipeRow(shown.devices);
        ASSERT_FALSE(row.isEmpty()) << shown.note.toStdString();
        EXPECT_EQ(row.value("kind").toString(), "software");
        EXPECT_TRUE(row.value("memory").toString().contains(QRegularExpression("^[0-9.]+ (MB|GB)$")))
            << row.value("memory").toString().toStdString();
        EXPECT_TRUE(row.value("used").toBool());
        EXPECT_EQ(shown.note, "");
        EXPECT_EQ(shown.used, "In use: " + row.value("name").toString());
    }
}

TEST(GraphicsDevicesVMTest, anUnnamedSoftwareDeviceIsListedButNotUsed)
{
    ScopedVariable unnamed("SCRIVORA_VULKAN_DEVICE", nullptr);
    GraphicsDeviceList list;
    const Shown shown = shownUnder(list, Units::cpuAndGPU);
    const QVariantMap row = llvmpipeRow(shown.devices);
    ASSERT_FALSE(row.isEmpty()) << shown.note.toStdString();
    EXPECT_FALSE(row.value("used").toBool());
    // This machine has no graphics card, only Mesa's software device.
    EXPECT_EQ(shown.used,
              "In use: the processor (a software device is used only when SCRIVORA_VULKAN_DEVICE names it)");
}

TEST(GraphicsDevicesVMTest, aNameThatMatchesNoDeviceSaysWhichWereFound)
{
    ScopedVariable named("SCRIVORA_VULKAN_DEVICE", "no-such-card");
    GraphicsDeviceList list;
    const Shown shown = shownUnder(list, Units::all);
    EXPECT_FALSE(llvmpipeRow(shown.devices).isEmpty());
    EXPECT_TRUE(shown.used.startsWith(
        "In use: the processor (SCRIVORA_VULKAN_DEVICE=no-such-card names no Vulkan device (found: llvmpipe"))
        << shown.used.toStdString();
}

// A user who keeps models on the processor may have done so because the driver misbehaves: nothing asks it
// anything until the setting allows a device, and then the one search serves every page.
TEST(GraphicsDevicesVMTest, theProcessorAloneLooksForNoDeviceUntilTheSettingAllowsOne)
{
    int searches = 0;
    GraphicsDeviceList list([&searches] {
        ++searches;
        return mlrt::VulkanDeviceListing::find();
    });
    Units units = Units::cpuOnly;
    GraphicsDevicesVM page(list, [&units] { return units; });
    for (Units kept : {Units::cpuOnly, Units::cpuAndNeuralEngine}) {
        units = kept;
        page.unitsChanged();
        QCoreApplication::processEvents();
        EXPECT_FALSE(list.isLooking());
        EXPECT_EQ(searches, 0);
        EXPECT_TRUE(page.devices().isEmpty());
        EXPECT_EQ(page.note(), "Graphics devices are looked for once this setting allows one.");
        EXPECT_EQ(page.usedText(), "In use: the processor (the settings keep it on the processor)");
    }

    units = Units::cpuAndGPU;
    page.unitsChanged();
    EXPECT_TRUE(list.isLooking());
    EXPECT_EQ(page.note(), "Looking for graphics devices...");
    waitForSearch(list);
    EXPECT_TRUE(llvmpipeRow(page.devices()).value("used").toBool());

    GraphicsDevicesVM otherPage(list, [] { return Units::all; });
    units = Units::cpuOnly;
    page.unitsChanged();
    EXPECT_EQ(searches, 1);
    EXPECT_FALSE(llvmpipeRow(page.devices()).value("used").toBool()) << "the list stays, nothing is in use";
    EXPECT_EQ(page.usedText(), "In use: the processor (the settings keep it on the processor)");
    EXPECT_TRUE(llvmpipeRow(otherPage.devices()).value("used").toBool());
}

// The loader is pointed at a driver list that does not exist, as on a machine without Mesa's Vulkan drivers.
TEST(GraphicsDevicesVMTest, aMachineWithoutAVulkanDriverSaysSo)
{
    QTemporaryDir empty;
    const QByteArray missing = (empty.path() + "/no-driver.json").toUtf8();
    ScopedVariable drivers("VK_DRIVER_FILES", missing.constData());
    ScopedVariable icds("VK_ICD_FILENAMES", missing.constData());
    GraphicsDeviceList list;
    const Shown shown = shownUnder(list, Units::cpuAndGPU);
    EXPECT_TRUE(shown.devices.isEmpty());
    EXPECT_EQ(shown.note, "No graphics device found: no Vulkan driver is installed");
    EXPECT_EQ(shown.used, "In use: the processor (no Vulkan driver is installed)");
}

}
