// The About page's account of the instruction set: the loaded ggml CPU backend's level and features,
// or the reason none loaded, in the view model, the log line and the page itself.
#include "ui/settings/InstructionSetVM.h"

#include <gtest/gtest.h>

TEST(InstructionSetVMTest, NamesTheLoadedLevelAndItsFeatures)
{
    const auto& loaded = mlrt::CpuBackend::load();
    ASSERT_TRUE(loaded) << loaded.error().message;
    const InstructionSetVM vm;
    EXPECT_TRUE(vm.available());
    const QString level = QString::fromStdString(loaded.value().level());
    EXPECT_TRUE(vm.text().startsWith(level + " (")) << vm.text().toStdString();
    for (const std::string& feature : loaded.value().features())
        EXPECT_TRUE(vm.text().contains(QString::fromStdString(feature))) << feature;
    const QString log = InstructionSetVM::logLine(loaded);
    EXPECT_TRUE(log.startsWith("ggml CPU backend: " + vm.text())) << log.toStdString();
    EXPECT_TRUE(log.endsWith(QString::fromStdString(loaded.value().folder()))) << log.toStdString();
}

TEST(InstructionSetVMTest, SaysWhyNoneLoaded)
{
    const mlrt::Result<mlrt::CpuBackend> failed =
        mlrt::Error{mlrt::Error::Code::backendUnavailable, "No ggml CPU backend (libggml-cpu-<level>.so) in /opt runs"};
    const InstructionSetVM vm(failed);
    EXPECT_FALSE(vm.available());
    EXPECT_EQ(vm.text(), "Unavailable: No ggml CPU backend (libggml-cpu-<level>.so) in /opt runs");
    EXPECT_EQ(InstructionSetVM::logLine(failed),
              "No ggml CPU backend could be loaded: No ggml CPU backend (libggml-cpu-<level>.so) in /opt runs");
}
