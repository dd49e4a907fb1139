// The Parakeet runner on the named software device, on a generated tiny model, real WAV files and a real
// store file: a job reads the same there as on the processor, and a device lost mid-job leaves the rest of
// the job to the processor and says why.
#include "EventWait.h"
#include "FakeAudioInputs.h"
#include "FakeScheduler.h"
#include "ModelFileServer.h"
#include "ScopedVariable.h"
#include "StoreFixture.h"
#include "TinyParakeetModel.h"
#include "WavBytes.h"

#include "engines/runners/MarlowaveTranscribeVM.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"

#include <QDir>
#include <QFile>

namespace {

class MarlowaveDeviceRunTest : public StoreFixture {
protected:
    void SetUp() override
    {
        qputenv("REGISTRY_URL", hub.baseUrl().toString().toUtf8());
        context = openStore();
        ASSERT_TRUE(context);
        settings = std::make_unique<SystemSettingVM>(*context, scheduler, microphones);
        job = new TranscribeJob(JobType::audio, QStringLiteral("Talk"), QString(), QStringLiteral("/media/talk.wav"));
        context->insert(job);
        ASSERT_FALSE(context->save());
        row = std::make_unique<SottovoxModel>(QStringLiteral("Marlowave_v3"), QStringLiteral("Parakeet V3"),
                                              QStringLiteral("494 MB"), std::nullopt, QStringLiteral("Marlowave_v3"),
                                              true, std::nullopt, ModelType::marlowave);
        ASSERT_FALSE(TinyParakeetModel::install().isEmpty());
        runner = std::make_unique<MarlowaveTranscribeVM>(*context, job, settings.get());
        wav = QDir(home.path()).filePath(QStringLiteral("talk.wav"));
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Three pieces, so a device lost after a few predictions still has work left.
        file.write(WavBytes::riff(WavBytes::pcmFormat() +
                                  WavBytes::chunk("data", WavBytes::samplesOf(TinyParakeetModel::tones(61 * 16000)))));
    }
    void TearDown() override { qunsetenv("REGISTRY_URL"); }

    // The job's text with the settings' compute units; empty when the run never ended or failed.
    QString run(ComputeUnits units)
    {
        settings->setParakeetComputeUnits(units);
        bool finished = false;
        runner->transcribe(QUrl::fromLocalFile(wav), row.get(), QStringLiteral("en"), [&] { finished = true; });
        EXPECT_TRUE(processEventsUntil([&] { return finished; }));
        EXPECT_FALSE(runner->hasError()) << runner->errorMessage().value_or("").toStdString();
        return runner->transcription();
    }
    std::string device() const { return runner->device().value_or(QString()).toStdString(); }

    ModelFileServer hub;
    FakeScheduler scheduler;
    FakeAudioInputs microphones{{}};
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<SystemSettingVM> settings;
    TranscribeJob* job = nullptr;
    std::unique_ptr<SottovoxModel> row;
    std::unique_ptr<MarlowaveTranscribeVM> runner;
    QString wav;
};

} // namespace

TEST_F(MarlowaveDeviceRunTest, AJobOnTheDeviceReadsAsOnTheProcessorAndSaysWhereItRan)
{
    const QString processor = run(ComputeUnits::cpu);
    ASSERT_FALSE(processor.isEmpty());
    EXPECT_EQ(device(), "the processor (the settings keep it on the processor)");

    EXPECT_EQ(run(ComputeUnits::gpu), processor);
    EXPECT_TRUE(device().starts_with("Vulkan0 (") && device().find("llvmpipe") != std::string::npos) << device();
}

TEST_F(MarlowaveDeviceRunTest, ADeviceLostMidJobLeavesTheRestToTheProcessorAndSaysWhy)
{
    const QString processor = run(ComputeUnits::cpu);
    ASSERT_FALSE(processor.isEmpty());

    const ScopedVariable fail("SCRIVORA_VULKAN_FAIL", "after:2");
    EXPECT_EQ(run(ComputeUnits::all), processor);
    EXPECT_TRUE(device().starts_with("the processor (Vulkan0 (")) << device();
    EXPECT_NE(device().find("failed mid-prediction (SCRIVORA_VULKAN_FAIL=after:2)"), std::string::npos) << device();
}
