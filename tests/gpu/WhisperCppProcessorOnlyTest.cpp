#include "BridgeRun.h"
#include "ConvertedModelFixture.h"
#include "TinyModelFixture.h"

#include "mlrt/Model.h"

#include <QFile>

namespace {

// Whether the process has that library loaded.
bool mapped(const QByteArray& library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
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
    ASSERT_EQ(ConvertedModelFixture::shared().problem(), "");
    auto encoder = mlrt::Model::load(ConvertedModelFixture::shared().model("AudioEncoder"), mlrt::ComputeUnits::cpuOnly);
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
