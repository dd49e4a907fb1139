/*
 * Transcribes the same speech with whisper.cpp on the processor and on the software Vulkan device,
 * and checks that texts and logits agree and that a device which cannot be used is named with the
 * reason. The text tests go through the bridge, which reports its device, while whisper.cpp's own
 * load log serves as a second witness. The logits test calls whisper.cpp directly, because it
 * needs numbers that the bridge's result does not carry. The log callback and the environment
 * variable belong to the whole process, so each is put back before another run could meet it.
 */
#include "BridgeRun.h"
#include "ScopedVariable.h"
#include "TinyModelFixture.h"

#include "engines/whispercpp/WhisperCppAudioLoader.h"
#include "mlrt/CpuBackend.h"
#include "mlrt/DeviceChoice.h"

#include <whisper.h>

#include <QFile>

#include <cmath>
#include <cstdlib>
#include <span>

namespace {

// A segment without text still takes its place in the list, marked so that it differs from one
// with empty text.
QStringList textsOf(const WhisperCppResult& result)
{
    QStringList texts;
    for (const WhisperCppSegment& segment : result.segments)
        texts << segment.text.value_or(QStringLiteral("<none>"));
    return texts;
}

// Left empty when the model did not load, so a test's checks on the device text fail as well.
struct Transcription {
    QString device;
    QStringList texts;
    // What whisper.cpp logged while it loaded the model: it names the backend it computes with.
    QString log;
};

// Appends each piece as it comes, with no line break added. The last argument must be the string
// that was handed over with the callback.
void keepLog(ggml_log_level, const char* text, void* log)
{
    *static_cast<QString*>(log) += QString::fromUtf8(text);
}

// Loads a new bridge on each call, so a variable set between two calls can affect the second.
Transcription runBridge(bool useGPU)
{
    TinyModelFixture& fixture = TinyModelFixture::shared();
    EXPECT_TRUE(fixture.problem().isEmpty()) << fixture.problem().toStdString();
    QString log;
    whisper_log_set(keepLog, &log);
    std::unique_ptr<WhisperCppBridge> bridge = WhisperCppBridge::initWithModelPath(fixture.modelPath(), useGPU);
    // Must come before any return, since the callback points at a local string. The log therefore
    // covers loading only, not the transcription.
    whisper_log_set(nullptr, nullptr);
    if (!bridge) {
        ADD_FAILURE() << "the model did not load";
        return {};
    }
    Result<WhisperCppResult> result = transcribeWith(*bridge, fixture.speechPath());
    EXPECT_TRUE(result.ok()) << (result ? "" : result.error().description.toStdString());
    // The device is asked for after the transcription, so the text tells where the job stood at
    // its end.
    return {bridge->device(), result ? textsOf(result.value()) : QStringList{}, log};
}

TEST(WhisperCppDeviceTest, theNamedSoftwareDeviceTranscribesAsTheProcessorDoes)
{
    const Transcription processor = runBridge(false);
    const Transcription device = runBridge(true);
    EXPECT_TRUE(processor.device.startsWith(QStringLiteral("the processor (the settings keep it on the processor)")))
        << processor.device.toStdString();
    EXPECT_TRUE(device.device.contains(QStringLiteral("llvmpipe"))) << device.device.toStdString();
    EXPECT_TRUE(device.device.endsWith(QStringLiteral(", software)"))) << device.device.toStdString();
    // This is whisper.cpp's own account of its backend, so the check does not rest on the bridge's
    // text alone.
    EXPECT_TRUE(device.log.contains(QStringLiteral("using Vulkan0 backend"))) << device.log.toStdString();
    EXPECT_FALSE(processor.log.contains(QStringLiteral("using Vulkan"))) << processor.log.toStdString();
    // Two failed transcriptions would both give empty lists and compare as equal.
    EXPECT_FALSE(processor.texts.isEmpty());
    EXPECT_EQ(device.texts, processor.texts);
}

TEST(WhisperCppDeviceTest, aDeviceThatFailsToStartLeavesTheJobToTheProcessorAndSaysWhy)
{
    // Runs before the variable is set, so the expected texts come from a run without the forced
    // failure.
    const Transcription processor = runBridge(false);
    ScopedVariable fail("SCRIVORA_VULKAN_FAIL", "1");
    const Transcription fallback = runBridge(true);
    EXPECT_TRUE(fallback.device.startsWith(QStringLiteral("the processor (")) &&
                fallback.device.contains(QStringLiteral("failed to start")) &&
                fallback.device.contains(QStringLiteral("llvmpipe")))
        << fallback.device.toStdString();
    EXPECT_FALSE(fallback.log.contains(QStringLiteral("using Vulkan"))) << fallback.log.toStdString();
    EXPECT_EQ(fallback.texts, processor.texts);
}

// The first choice asks for a single byte, just to learn how much memory is free; the second asks
// for one byte more than that. With 1000 bytes free it would ask for 1001, so no large model file
// is needed.
TEST(WhisperCppDeviceTest, aModelLargerThanTheDevicesFreeMemoryStaysOnTheProcessorAndSaysWhy)
{
    ASSERT_TRUE(mlrt::CpuBackend::load());
    const mlrt::DeviceChoice fits = mlrt::DeviceChoice::choose(mlrt::ComputeUnits::all, 1);
    ASSERT_TRUE(fits.device) << fits.text();
    const mlrt::DeviceChoice tooLarge =
        mlrt::DeviceChoice::choose(mlrt::ComputeUnits::all, fits.device->memoryFree + 1);
    EXPECT_FALSE(tooLarge.device);
    EXPECT_NE(tooLarge.text().find("does not fit in llvmpipe"), std::string::npos) << tooLarge.text();
}

// The logits of the last decoder step, after a whole greedy transcription.
std::vector<float> lastLogits(bool onDevice)
{
    TinyModelFixture& fixture = TinyModelFixture::shared();
    EXPECT_TRUE(mlrt::CpuBackend::load());
    // Sized by the model file. The expectation below catches a choice that fell back to the
    // processor, which would leave the comparison without a device.
    const mlrt::DeviceChoice choice = mlrt::DeviceChoice::choose(
        onDevice ? mlrt::ComputeUnits::all : mlrt::ComputeUnits::cpuOnly, size_t(QFile(fixture.modelPath()).size()));
    EXPECT_EQ(choice.device.has_value(), onDevice) << choice.text();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = onDevice;
    params.gpu_device = choice.device ? choice.device->ordinal : 0;
    // Off on both sides, so the two runs take the same attention path.
    params.flash_attn = false;
    const QByteArray path = QFile::encodeName(fixture.modelPath());
    whisper_context* context = whisper_init_from_file_with_params(path.constData(), params);
    if (!context) {
        ADD_FAILURE() << "the model did not load";
        return {};
    }
    Result<std::vector<float>> samples = WhisperCppAudioLoader::loadAudioFile(fixture.speechPath());
    EXPECT_TRUE(samples.ok());
    if (!samples)
        return {};
    whisper_full_params full = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    full.n_threads = 2;
    full.print_progress = false;
    EXPECT_EQ(whisper_full(context, full, samples.value().data(), int(samples.value().size())), 0);
    // The logits lie in the context's own memory, so they are copied out before the context is
    // freed.
    const std::span<const float> logits(whisper_get_logits(context), size_t(whisper_n_vocab(context)));
    std::vector<float> copy(logits.begin(), logits.end());
    whisper_free(context);
    return copy;
}

TEST(WhisperCppDeviceTest, theDevicesLogitsMatchTheProcessors)
{
    const std::vector<float> processor = lastLogits(false);
    const std::vector<float> device = lastLogits(true);
    // The loop indexes both arrays by the processor's size.
    ASSERT_EQ(device.size(), processor.size());
    ASSERT_FALSE(processor.empty());
    float largest = 0;
    float worst = 0;
    for (size_t i = 0; i < processor.size(); ++i) {
        // The scale comes from the processor's values alone, so a wild device value cannot widen
        // its own limit.
        largest = std::max(largest, std::abs(processor[i]));
        worst = std::max(worst, std::abs(device[i] - processor[i]));
    }
    // Logits near zero would make the relative limit below meaningless. With a largest logit of
    // 20, the limit allows a difference of 0.02, where about 0.003 is expected.
    EXPECT_GT(largest, 1.0f);
    // The device sums the products in another order and in part in half precision: on llvmpipe the worst
    // logit differs by about 1.5e-4 of the largest; a wrong kernel differs by whole units.
    EXPECT_LE(worst, 1e-3f * largest) << "largest logit " << largest;
}

}
