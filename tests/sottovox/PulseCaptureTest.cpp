/*
 * Records through AudioProcessor and PulseCaptureBackend from a real PulseAudio daemon, then tries
 * the same with no server to reach. A tone played into the null sink comes back through the sink's
 * monitor, so the test knows what it should hear.
 */
#include "PrivatePulseServer.h"
#include "TestAudioFiles.h"
#include "sottovox/AudioProcessor.h"
#include "sottovox/PulseCaptureBackend.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace sottovox;

TEST(PulseCapture, RecordsWhatPlaysIntoTheServer)
{
    TestAudioFiles files;
    // Declared after files, so the daemon stops before files is destroyed.
    PrivatePulseServer server(files.path("pulse"));
    ASSERT_TRUE(server.ready()) << "the private sound server did not start";
    ASSERT_EQ(ChildProcess::run({"pactl", "set-default-source", "scrivora_sink.monitor"}).status, 0);

    AudioProcessor processor(std::make_shared<PulseCaptureBackend>());
    auto devices = processor.listInputDevices();
    // The monitor is the default source, yet the list leaves it out and holds just the null
    // microphone.
    ASSERT_EQ(devices.size(), 1u) << "the sink's monitor is not an input";
    EXPECT_EQ(devices[0].name, "ScrivoraMic");
    EXPECT_TRUE(processor.requestRecordPermission());

    std::size_t delivered = 0;
    // No device is named, so the default source is recorded, which is the monitor set above.
    ASSERT_FALSE(processor.startLiveCapture(std::nullopt, [&](const std::vector<float>& samples) {
        EXPECT_EQ(samples.size(), 1600u);
        delivered += samples.size();
    }));
    std::string tone = files.write("tone.wav", 48000, 2, 48000, TestAudioFiles::sine(440, 48000, 0.5f));
    ASSERT_EQ(ChildProcess::run({"paplay", "--device=scrivora_sink", tone}).status, 0);
    // Samples can still be on their way when paplay returns, so this polls until enough have
    // arrived or the deadline passes.
    for (const auto deadline = std::chrono::steady_clock::now() + hangCeiling;
         processor.audioSamples().size() < 16000 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    processor.pauseCapture();
    auto energy = processor.audioEnergy();
    processor.stopCapture();

    ASSERT_GE(processor.audioSamples().size(), 16000u);
    float loudest = 0;
    for (const auto& record : energy)
        loudest = std::max(loudest, record.avg);
    // A 0.5 sine has an RMS of about 0.35; the null sink passes it at full level.
    EXPECT_NEAR(loudest, 0.354f, 0.05f);
    // Equal counts show that each stored sample was also handed to the callback.
    EXPECT_EQ(delivered, processor.audioSamples().size());
}

TEST(PulseCapture, NoServerMeansNoPermission)
{
    // No socket exists at this path, so connecting fails whatever server the machine runs.
    setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
    AudioProcessor processor(std::make_shared<PulseCaptureBackend>());
    EXPECT_FALSE(processor.requestRecordPermission());
    EXPECT_TRUE(processor.listInputDevices().empty());
    auto error = processor.startLiveCapture(std::nullopt, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), WhisperError::Kind::microphoneUnavailable);
    unsetenv("PULSE_SERVER");
}
