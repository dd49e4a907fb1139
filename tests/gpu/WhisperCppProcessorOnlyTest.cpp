#include "BridgeRun.h"
#include "TinyModelFixture.h"

#include "mlrt/Model.h"

#include <QFile>
#include <QProcess>

namespace {

// Whether the process has that library loaded.
bool mapped(const QByteArray& library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// The tiny model converted for the runtime by the converter tool, in a process of its own: converting
// computes under the tool's own compute units, which would bring Vulkan into this one before the check.
// The tool is not what is checked, so it is not sent to the slow software device. Empty when it was converted.
QString convertedElsewhere(const QString& ggml, const QString& folder)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("SCRIVORA_VULKAN_DEVICE"));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(MLRT_WHISPER_CONVERT), {ggml, folder});
    if (!tool.waitForFinished(-1) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QStringLiteral("mlrt-whisper-convert failed: ") + tool.errorString() + " " + tool.readAllStandardError();
    return {};
}

// The Vulkan loader comes in only with ggml's Vulkan backend, which makes an instance as it loads.
TEST(WhisperCppProcessorOnlyTest, theProcessorAloneMakesNoVulkanInstance)
{
    TinyModelFixture& fixture = TinyModelFixture::shared();
    ASSERT_TRUE(fixture.problem().isEmpty()) << fixture.problem().toStdString();
    {
        std::unique_ptr<WhisperCppBridge> bridge = WhisperCppBridge::initWithModelPath(fixture.modelPath(), false);
        ASSERT_TRUE(bridge);
        EXPECT_TRUE(transcribeWith(*bridge, fixture.speechPath()).ok());
    }
    // The runtime's models on the processor alone, computing.
    const QString converted = fixture.folder() + QStringLiteral("/converted");
    const QString problem = convertedElsewhere(fixture.modelPath(), converted);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    auto encoder = mlrt::Model::load((converted + QStringLiteral("/AudioEncoder.mlmodelc")).toStdString(),
                                     mlrt::ComputeUnits::cpuOnly);
    ASSERT_TRUE(encoder) << encoder.error().message;
    mlrt::MultiArray mel = mlrt::MultiArray::make({1, 80, 1, 3000}, mlrt::ElementType::float32).value();
    EXPECT_TRUE(encoder.value().predict(mlrt::DictionaryFeatureProvider({{"melspectrogram_features", mlrt::FeatureValue(mel)}})));
    EXPECT_EQ(encoder.value().device(), "the processor (the settings keep it on the processor)");
    EXPECT_FALSE(mapped("libggml-vulkan.so"));
    EXPECT_FALSE(mapped("libvulkan.so"));

    // The check sees a load: a device allowed brings both in.
    std::unique_ptr<WhisperCppBridge> bridge = WhisperCppBridge::initWithModelPath(fixture.modelPath(), true);
    ASSERT_TRUE(bridge);
    EXPECT_TRUE(mapped("libggml-vulkan.so"));
    EXPECT_TRUE(mapped("libvulkan.so"));
}

}
