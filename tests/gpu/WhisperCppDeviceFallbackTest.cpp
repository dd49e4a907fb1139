// whisper.cpp on the named software device when the device cannot hold the model: ggml's own limit on the
// device's buffers makes it so, as a card with too little memory does. The job completes on the processor,
// and the store keeps why. (No such limit leaves the weights room and the decoding state none: ggml splits
// the state's buffers below any limit the weights fit in.)
#include "HangCeiling.h"
#include "PipelineFixture.h"
#include "StoreQuery.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <iostream>

namespace {

// Set for the job's own process, which the test below starts: ggml reads a device's limits once a process.
constexpr const char* jobVariable = "SCRIVORA_TEST_DEVICE_FALLBACK_JOB";
const QString devicePrefix = QStringLiteral("stored device: ");

class DeviceFallbackJob : public PipelineFixture {};

TEST_F(DeviceFallbackJob, RunsOneJobWithTheDeviceAllowed)
{
    if (!qEnvironmentVariableIsSet(jobVariable))
        GTEST_SKIP() << "runs in the process the fallback test starts";
    installTinyModel();
    settings->setUseGPUWhisperCpp(true);
    TranscribeJob* job = addJob("Weekly sync", speechFile("talk", "wav"), JobStatus::pending);
    TranscribeJobVM& viewModel = jobVM(job);
    viewModel.selectModel();
    viewModel.selectLanguage();
    printedBy([&] { runToEnd(viewModel); });
    ASSERT_EQ(job->jobStatus(), JobStatus::completed) << job->errorMsg().value_or("").toStdString();
    EXPECT_GT(storedSegmentCount(*job), 0);
    const QString stored = queryStore(home.dataHome() + "/Quillmark/default.store",
                                      "SELECT computeDevice FROM TranscribeJob WHERE id = '" + job->id() + "'");
    std::cout << (devicePrefix + stored).toStdString() << std::endl;
}

} // namespace

TEST(WhisperCppDeviceFallbackTest, AJobTheDeviceCannotHoldRunsOnTheProcessorAndSaysWhy)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(jobVariable, "1");
    // The tiny model's largest tensor takes 6.6 MB.
    environment.insert("GGML_VK_FORCE_MAX_BUFFER_SIZE", "500000");
    QProcess job;
    job.setProcessEnvironment(environment);
    job.setProcessChannelMode(QProcess::MergedChannels);
    job.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DeviceFallbackJob.*"});
    ASSERT_TRUE(job.waitForFinished(hangCeilingMs));
    const QString printed = QString::fromUtf8(job.readAll());
    EXPECT_EQ(job.exitCode(), 0) << printed.toStdString();
    const QRegularExpressionMatch stored =
        QRegularExpression("^" + QRegularExpression::escape(devicePrefix) + "(.*)$", QRegularExpression::MultilineOption)
            .match(printed);
    ASSERT_TRUE(stored.hasMatch()) << printed.toStdString();
    const QString device = stored.captured(1);
    EXPECT_TRUE(device.startsWith("the processor (Vulkan0 (llvmpipe")) << device.toStdString();
    EXPECT_TRUE(device.endsWith(", software) could not hold the model)")) << device.toStdString();
}
