#include "ChildProcess.h"
#include "TestAudioFiles.h"
#include "sottovox/AudioProcessor.h"
#include "sottovox/PulseCaptureBackend.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace sottovox;

namespace {

// A private sound server with a null sink (whose monitor is the default source) and a null microphone.
class PrivatePulseServer {
public:
    explicit PrivatePulseServer(const std::string& folder) : m_socket(folder + "/native")
    {
        std::filesystem::create_directories(folder);
        setenv("PULSE_RUNTIME_PATH", folder.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
        m_pid = ChildProcess::start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                     "--disallow-exit", "--log-target=stderr", "--log-level=error", "-L",
                                     "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket, "-L",
                                     "module-null-sink sink_name=scrivora_sink", "-L",
                                     "module-null-source source_name=scrivora_mic description=ScrivoraMic"});
        for (int i = 0; i < 100 && !ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~PrivatePulseServer()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        unsetenv("PULSE_SERVER");
    }

    bool ready() const { return ChildProcess::run({"pactl", "info"}).status == 0; }

private:
    std::string m_socket;
    pid_t m_pid;
};

} // namespace

TEST(PulseCapture, RecordsWhatPlaysIntoTheServer)
{
    TestAudioFiles files;
    PrivatePulseServer server(files.path("pulse"));
    ASSERT_TRUE(server.ready()) << "the private sound server did not start";
    ASSERT_EQ(ChildProcess::run({"pactl", "set-default-source", "scrivora_sink.monitor"}).status, 0);

    AudioProcessor processor(std::make_shared<PulseCaptureBackend>());
    auto devices = processor.listInputDevices();
    ASSERT_EQ(devices.size(), 1u) << "the sink's monitor is not an input";
    EXPECT_EQ(devices[0].name, "ScrivoraMic");
    EXPECT_TRUE(processor.requestRecordPermission());

    std::size_t delivered = 0;
    ASSERT_FALSE(processor.startLiveCapture(std::nullopt, [&](const std::vector<float>& samples) {
        EXPECT_EQ(samples.size(), 1600u);
        delivered += samples.size();
    }));
    std::string tone = files.write("tone.wav", 48000, 2, 48000, TestAudioFiles::sine(440, 48000, 0.5f));
    ASSERT_EQ(ChildProcess::run({"paplay", "--device=scrivora_sink", tone}).status, 0);
    for (int i = 0; i < 50 && processor.audioSamples().size() < 16000; ++i)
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
    EXPECT_EQ(delivered, processor.audioSamples().size());
}

TEST(PulseCapture, NoServerMeansNoPermission)
{
    setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
    AudioProcessor processor(std::make_shared<PulseCaptureBackend>());
    EXPECT_FALSE(processor.requestRecordPermission());
    EXPECT_TRUE(processor.listInputDevices().empty());
    auto error = processor.startLiveCapture(std::nullopt, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), WhisperError::Kind::microphoneUnavailable);
    unsetenv("PULSE_SERVER");
}
