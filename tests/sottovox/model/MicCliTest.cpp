/*
 * Tests the tool's microphone mode without a real microphone, on a private sound server. Speech is
 * played into a null sink, a remapped source picks it up, and the tool records from that source by
 * name while its output goes to a log file. The live test waits for the tool to announce that it
 * is listening, keeps playing until it exits, and then matches the log line by line. The server
 * object has to outlive the tool's run, so it is made first in the test.
 */
#include "../PrivatePulseServer.h"
#include "ConvertedTinyModel.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

// Given to the sound server as the device's description and to the tool as the device to use. The
// patterns in the checks below spell the name out, so they must change with it.
constexpr const char* listenerName = "SinkListener";

// Opens the file anew on each call, so it can be used to watch a log that a running child is still
// writing.
std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sound server with a recording source that hears what plays into the null sink: a sink's monitor
// itself is not a microphone, so the capture code leaves it out of its devices. The default input is the
// silent null microphone, so speech reaches the tool only through the device it was told to use.
class SpeakingServer {
public:
    // The steps run in order and stop at the first failure: pactl needs the running server, and
    // the default source is set last. The member is constructed before this body, so the server
    // has been started by then.
    explicit SpeakingServer(const std::string& folder) : m_server(folder)
    {
        m_ready = m_server.ready() &&
                  ChildProcess::run({"pactl", "load-module", "module-remap-source", "master=scrivora_sink.monitor",
                                     "source_name=sink_listener",
                                     std::string("source_properties=device.description=") + listenerName})
                          .status == 0 &&
                  ChildProcess::run({"pactl", "set-default-source", "scrivora_mic"}).status == 0;
    }
    bool ready() const { return m_ready; }

private:
    PrivatePulseServer m_server;
    bool m_ready = false;
};

// The status is the tool's exit code, or -1 if it did not exit normally.
struct LiveRun {
    int status = -1;
    std::string output;
};

// Runs the tool while the speech plays into the sink over and over; `interruptAfter` sends an interrupt once
// that many plays are done.
LiveRun transcribeLive(const ConvertedTinyModel& model, std::vector<std::string> options, int interruptAfter = 0)
{
    const std::string log = model.scratch() + "/mic-run.txt";
    // Truncating matters because both live runs use the same path: an old "Listening to" line
    // would end the wait below too early.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> arguments{SOTTOVOX_CLI, "--model-folder", model.folder(), "--language", "en",
                                       "--threads", "2", "--mic", "--device", listenerName};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const pid_t child = ChildProcess::start(arguments, fd);
    // The child has its own copy of the descriptor; the parent reads the log by path.
    close(fd);
    // Looks at the log every 100 ms, for at most `hangCeiling`, so that the plays are counted from
    // when the tool listens and not while it loads the model.
    for (const auto deadline = std::chrono::steady_clock::now() + hangCeiling;
         contents(log).find("Listening to") == std::string::npos && waitpid(child, nullptr, WNOHANG) == 0
         && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    // Checks on the child between plays, without blocking. With `interruptAfter` 2, two plays
    // finish, the third pass sends the interrupt and plays once more, and the loop goes on until
    // the tool has exited. Comparing for equality sends the signal once; 0 means it is not sent.
    for (int plays = 0; waitpid(child, &status, WNOHANG) == 0; ++plays) {
        if (interruptAfter && plays == interruptAfter)
            kill(child, SIGINT);
        ChildProcess::run({"paplay", "--device=scrivora_sink", model.speech()});
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(log)};
}

// Every line the tool prints while listening, in one of its forms; the random model's words are arbitrary.
void expectLiveOutput(const LiveRun& run, double minimumSeconds)
{
    ASSERT_EQ(run.status, 0) << run.output;
    // Accepts the endings of both runs: a fixed 8 s, or until interrupted.
    const std::regex listening("Listening to SinkListener( for 8 s| until interrupted)");
    // Two times with two decimals and then the text, separated by tabs, as in `confirmed`, `0.00`,
    // `3.52` and the words.
    const std::regex confirmed("confirmed\t[0-9]+\\.[0-9]{2}\t[0-9]+\\.[0-9]{2}\t.*");
    const std::regex unconfirmed("unconfirmed\t.*");
    const std::regex recorded("Recorded ([0-9]+\\.[0-9]) s of audio\\.");
    std::istringstream lines(run.output);
    int textLines = 0;
    double seconds = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, confirmed) || std::regex_match(line, unconfirmed)) {
            ++textLines;
            EXPECT_EQ(line.find("<|"), std::string::npos) << "a special token is shown: " << line;
        }
        else if (std::regex_match(line, match, recorded))
            seconds = std::stod(match[1]);
        else
            EXPECT_TRUE(std::regex_match(line, listening)) << "unexpected line: " << line;
    }
    EXPECT_GT(textLines, 0) << run.output;
    EXPECT_GE(seconds, minimumSeconds) << run.output;
}

} // namespace

TEST(SottovoxCliMicrophone, ListsDevicesAndTranscribesTheChosenOneLive)
{
    const ConvertedTinyModel& model = ConvertedTinyModel::shared();
    ASSERT_EQ(model.problem(), "");
    SpeakingServer server(model.scratch() + "/pulse");
    ASSERT_TRUE(server.ready()) << "the private sound server did not start";

    const auto devices = ChildProcess::run({SOTTOVOX_CLI, "--list-devices"});
    ASSERT_EQ(devices.status, 0) << devices.output;
    // The number must start a line and the name must end it, so a longer device name does not
    // match.
    EXPECT_TRUE(std::regex_search(devices.output, std::regex("(^|\n)[0-9]+\tSinkListener\n"))) << devices.output;
    EXPECT_TRUE(std::regex_search(devices.output, std::regex("(^|\n)[0-9]+\tScrivoraMic\n"))) << devices.output;

    // The speech plays from before capture starts to after it ends, but the sound server's latency and the
    // gaps between plays keep some of it from arriving.
    expectLiveOutput(transcribeLive(model, {"--seconds", "8"}), 4.0);
    // Without `--seconds` the tool runs until the interrupt, which comes after two plays.
    expectLiveOutput(transcribeLive(model, {}, 2), 2.0);
}

TEST(SottovoxCliMicrophone, RefusesWhatItCannotRecord)
{
    const ConvertedTinyModel& model = ConvertedTinyModel::shared();
    ASSERT_EQ(model.problem(), "");
    const std::string folder = model.folder();
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Each entry has a single fault, and its message must appear in the output next to a non-zero
    // status.
    const Case withServer[] = {
        {{"--model-folder", folder, "--mic", "--device", "Nowhere"},
         "No input device is named \"Nowhere\"; --list-devices shows them."},
        {{"--model-folder", folder, "--mic", "--seconds", "0"}, "--seconds needs a number of seconds from 0.1 to 86400"},
        {{"--model-folder", folder, "--mic", "--seconds", "5x"}, "--seconds needs a number of seconds from 0.1 to 86400"},
        {{"--model-folder", folder, "--mic", model.speech()}, "--mic takes no files"},
        {{"--model-folder", folder, "--seconds", "3", model.speech()}, "--device and --seconds go with --mic"},
    };
    {
        // Lives in its own block, so this server is gone before the variable below points the tool
        // to an address where none listens.
        SpeakingServer server(model.scratch() + "/pulse-refusals");
        ASSERT_TRUE(server.ready());
        for (const Case& refused : withServer) {
            std::vector<std::string> arguments{SOTTOVOX_CLI};
            arguments.insert(arguments.end(), refused.arguments.begin(), refused.arguments.end());
            const auto run = ChildProcess::run(arguments);
            EXPECT_NE(run.status, 0) << refused.message;
            EXPECT_NE(run.output.find(refused.message), std::string::npos) << run.output;
        }
    }

    // Child processes inherit the variable, so both runs below look for the sound server at a
    // socket that does not exist. It is unset at the end to keep it from later child processes.
    setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
    const auto devices = ChildProcess::run({SOTTOVOX_CLI, "--list-devices"});
    EXPECT_EQ(devices.status, 1);
    EXPECT_NE(devices.output.find("Unable to list the audio input devices"), std::string::npos) << devices.output;
    const auto live = ChildProcess::run({SOTTOVOX_CLI, "--model-folder", folder, "--mic", "--seconds", "2"});
    EXPECT_EQ(live.status, 1);
    EXPECT_NE(live.output.find("Cannot record from the microphone: Unable to reach the sound server"), std::string::npos) << live.output;
    unsetenv("PULSE_SERVER");
}
