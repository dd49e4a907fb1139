// What the tools of both speech packages make of absurd numbers and of audio files they cannot use.
#include "../sottovox/ChildProcess.h"
#include "../support/HangCeiling.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string inHome(const std::string& name)
{
    return (std::filesystem::path(std::getenv("HOME")) / name).string();
}

struct Case {
    std::vector<std::string> command;
    int status;
    std::string message; // part of what the tool prints
};

constexpr int hung = -2;

// Runs a tool to its end, or kills it at the hang ceiling and says so with the status `hung`.
ChildProcess::Run runWithin(std::vector<std::string> arguments)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, ""};
    const pid_t child = ChildProcess::start(std::move(arguments), fds[1]);
    close(fds[1]);
    std::string output;
    const auto ceiling = std::chrono::steady_clock::now() + hangCeiling;
    bool killed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ceiling - std::chrono::steady_clock::now());
        pollfd readable{fds[0], POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&readable, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && !killed) {
            kill(child, SIGKILL);
            killed = true;
            continue;
        }
        char chunk[4096];
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        output.append(chunk, std::size_t(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (killed)
        return {hung, output};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output};
}

void put32(std::string& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

// A mono 8-bit PCM WAV at any rate, with `bytes` of silence.
std::string wavAt(std::uint32_t rate, std::uint32_t bytes)
{
    std::string file = "RIFF";
    put32(file, 36 + bytes);
    file += "WAVEfmt ";
    put32(file, 16);
    file += std::string("\x01\x00\x01\x00", 4);
    put32(file, rate);
    put32(file, rate);
    file += std::string("\x01\x00\x08\x00", 4);
    file += "data";
    put32(file, bytes);
    return file + std::string(bytes, '\x80');
}

std::string written(const std::string& name, const std::string& bytes)
{
    const std::string path = inHome(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Every tool that reads an audio file, in each of its forms, given `file` and a models folder that
// does not exist: what each says of the file comes before any model is looked for.
std::vector<std::vector<std::string>> audioTools(const std::string& file)
{
    const std::string models = inHome("no-models");
    return {
        {TOOL_SOTTOVOX_CLI, "--model-folder", models, file},
        {TOOL_SOTTOVOX_AUDIO_PROBE, file},
        {TOOL_MARLOWAVE_ASR, file, "--models", models},
        {TOOL_MARLOWAVE_ASR, "--stream", file, "--models", models},
        {TOOL_MARLOWAVE_VAD, file, "--base", models},
        {TOOL_MARLOWAVE_VAD, "--stream", file, "--base", models},
        {TOOL_MARLOWAVE_DIARIZE, file, "--models", models},
        {TOOL_MARLOWAVE_DIARIZE, "--offline", file, "--models", models},
    };
}

void expectRuns(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.command)
            line += word + " ";
        SCOPED_TRACE(line);
        const ChildProcess::Run run = runWithin(c.command);
        ASSERT_NE(run.status, hung) << "the tool never ended: " << run.output;
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

}

// Every numeric option refuses what it cannot honour (not a number, not finite, negative, beyond its
// range) as a usage error naming the option and the range, before any model or file is looked at; the
// bounds themselves are taken.
TEST(ToolInput, NumericOptionsRefuseWhatTheyCannotHonour)
{
    const std::string speakers = inHome("speakers.json");
    std::ofstream(speakers) << "[]";
    std::vector<Case> cases;
    const auto refused = [&](std::vector<std::string> command, const std::string& expected) {
        cases.push_back({std::move(command), 2, expected});
    };
    for (const char* seconds : {"inf", "1e300", "nan", "-5", "0", "86401", "10s"})
        refused({TOOL_SOTTOVOX_CLI, "--model-folder", "models", "--mic", "--seconds", seconds},
                "--seconds needs a number of seconds from 0.1 to 86400, not \"" + std::string(seconds) + "\"");
    for (const char* threads : {"0", "-3", "513", "2.5", "inf", "99999999999999999999"}) {
        const std::string expected = "--threads needs a whole number of threads from 1 to 512, not \"" + std::string(threads) + "\"";
        refused({TOOL_SOTTOVOX_CLI, "--model-folder", "models", "--threads", threads, "speech.wav"}, expected);
        refused({TOOL_MARLOWAVE_ASR, "speech.wav", "--models", "models", "--threads", threads}, expected);
    }
    for (const char* start : {"inf", "-1", "nan"})
        refused({TOOL_SOTTOVOX_AUDIO_PROBE, "speech.wav", "--start", start},
                "--start needs a time in seconds of at least 0, not \"" + std::string(start) + "\"");
    for (const char* sessions : {"0", "3", "1e300", "-1"})
        refused({TOOL_MARLOWAVE_ASR, "--sessions", sessions, "a.wav", "b.wav", "--models", "models"},
                "--sessions needs a whole number of files from 1 to 2, not \"" + std::string(sessions) + "\": one file streams per audio source");
    for (const char* speed : {"inf", "1e300", "nan", "0", "-1", "0.05", "10.5"})
        refused({TOOL_MARLOWAVE_TTS, "Hello", "--out", "x.wav", "--speed", speed},
                "marlowave-tts: --speed needs a speaking speed from 0.1 to 10, not \"" + std::string(speed) + "\"");
    for (const char* days : {"inf", "1e300", "-1", "36501", "nan"})
        refused({TOOL_MARLOWAVE_DIARIZE, "speakers", speakers, "prune", "--inactive-days", days},
                "--inactive-days needs a number of days from 0 to 36500, not \"" + std::string(days) + "\"");
    for (const char* distance : {"inf", "-0.5", "2.5", "nan"})
        refused({TOOL_MARLOWAVE_DIARIZE, "speakers", speakers, "prune", "--similar", "--threshold", distance},
                "--threshold needs a distance from 0 to 2, not \"" + std::string(distance) + "\"");

    cases.push_back({{TOOL_MARLOWAVE_TTS, "   ", "--out", "x.wav", "--speed", "10"}, 1, "Input text is empty"});
    cases.push_back({{TOOL_MARLOWAVE_TTS, "   ", "--out", "x.wav", "--speed", "0.1"}, 1, "Input text is empty"});
    cases.push_back({{TOOL_MARLOWAVE_DIARIZE, "speakers", speakers, "prune", "--inactive-days", "36500"}, 0, "0 speakers removed"});
    cases.push_back({{TOOL_MARLOWAVE_DIARIZE, "speakers", speakers, "prune", "--similar", "--threshold", "2"}, 0, "0 speakers merged"});
    cases.push_back({{TOOL_SOTTOVOX_AUDIO_PROBE, "missing.wav", "--start", "0", "--end", "1e300"}, 1, "missing.wav"});
    cases.push_back({{TOOL_MARLOWAVE_ASR, "missing.wav", "--models", "models", "--threads", "512"}, 1, "missing.wav"});
    expectRuns(cases);
}

// A WAV file of a header alone is "no audio" to every tool that reads one, said before any model is
// looked for, and the transcriber goes on with the files that have audio.
TEST(ToolInput, AHeaderOnlyWavIsNoAudioToEveryTool)
{
    const std::string empty = inHome("header-only.wav");
    ASSERT_EQ(ChildProcess::run({"sox", "-n", "-r", "16000", "-b", "16", "-c", "1", empty, "trim", "0", "0"}).status, 0);
    ASSERT_EQ(std::filesystem::file_size(empty), 44u);
    const std::string models = inHome("no-models");
    const std::string said = empty + " holds no audio";
    expectRuns({
        {{TOOL_SOTTOVOX_CLI, "--model-folder", models, empty}, 1, said},
        {{TOOL_SOTTOVOX_CLI, "--model-folder", models, "--detect-language", empty}, 1, said},
        {{TOOL_MARLOWAVE_ASR, empty, "--models", models}, 1, said},
        {{TOOL_MARLOWAVE_ASR, "--stream", empty, "--models", models}, 1, said},
        {{TOOL_MARLOWAVE_VAD, empty, "--base", models}, 1, said},
        {{TOOL_MARLOWAVE_VAD, "--stream", empty, "--base", models}, 1, said},
        {{TOOL_MARLOWAVE_DIARIZE, empty, "--models", models}, 1, said},
        {{TOOL_MARLOWAVE_DIARIZE, "--offline", empty, "--models", models}, 1, said},
        {{TOOL_SOTTOVOX_AUDIO_PROBE, empty}, 1, said},
    });

    const std::string speech = inHome("tone.wav");
    ASSERT_EQ(ChildProcess::run({"sox", "-R", "-n", "-r", "16000", "-b", "16", "-c", "1", speech, "synth", "1", "sine", "440"}).status, 0);
    const ChildProcess::Run both = ChildProcess::run({TOOL_SOTTOVOX_CLI, "--model-folder", models, empty, speech});
    EXPECT_EQ(both.status, 1);
    EXPECT_NE(both.output.find(said), std::string::npos) << both.output;
    EXPECT_NE(both.output.find("Cannot set up the engine"), std::string::npos) << "the other file goes on: " << both.output;
}

// A named pipe, a device or a folder given as the audio file is refused at once by every tool: opening
// a pipe for reading would wait for a writer, and a device would never end.
TEST(ToolInput, AudioThatIsNotARegularFileIsRefusedAtOnce)
{
    const std::string pipe = inHome("audio.pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string device = inHome("zero.wav");
    std::filesystem::create_symlink("/dev/zero", device);
    const std::string folder = inHome("folder.wav");
    std::filesystem::create_directory(folder);
    std::vector<Case> cases;
    for (const std::string& input : {pipe, device, folder}) {
        for (std::vector<std::string>& command : audioTools(input))
            cases.push_back({std::move(command), 1, input + " is not a regular file"});
        cases.push_back({{TOOL_MARLOWAVE_TTS, "--text-file", input, "--out", inHome("spoken.wav")}, 1,
                         "marlowave-tts: " + input + " is not a regular file"});
    }
    expectRuns(cases);
}

// A WAV file cut short (2 KB of a 3 s recording) is refused by every tool with the same reason; a WAV
// written to a pipe, whose "data" size says it runs to the end, is not cut short.
TEST(ToolInput, AWavCutShortIsRefusedByEveryTool)
{
    const std::string whole = inHome("tone-3s.wav");
    ASSERT_EQ(ChildProcess::run({"sox", "-R", "-n", "-r", "16000", "-b", "16", "-c", "1", whole, "synth", "3", "sine", "440"}).status, 0);
    std::ifstream in(whole, std::ios::binary);
    std::string head(2048, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    const std::string cut = written("cut.wav", head);
    std::vector<Case> cases;
    for (std::vector<std::string>& command : audioTools(cut))
        cases.push_back({std::move(command), 1, cut + ": it is cut short: its header promises 96000 bytes of audio, the file holds 2004"});
    expectRuns(cases);

    const ChildProcess::Run piped = runWithin({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=1", "-ar", "16000", "-f", "wav", "pipe:1"});
    ASSERT_EQ(piped.status, 0) << piped.output;
    ASSERT_EQ(piped.output.substr(4, 4), "\xff\xff\xff\xff") << "ffmpeg leaves the sizes of a piped WAV open";
    expectRuns({{{TOOL_SOTTOVOX_AUDIO_PROBE, written("streamed.wav", piped.output)}, 0, "samples: 16000"}});
}

// A few kilobytes at 1 Hz would be hours of audio: rates below 1000 Hz are refused by every tool, and
// 1000 Hz itself is read.
TEST(ToolInput, SampleRatesBelow1000HzAreRefused)
{
    std::vector<Case> cases;
    for (std::uint32_t rate : {1u, 999u}) {
        const std::string slow = written("slow-" + std::to_string(rate) + ".wav", wavAt(rate, 32768));
        for (std::vector<std::string>& command : audioTools(slow))
            cases.push_back({std::move(command), 1,
                             slow + ": its sample rate of " + std::to_string(rate) + " Hz is below the 1000 Hz audio is read at"});
    }
    cases.push_back({{TOOL_SOTTOVOX_AUDIO_PROBE, written("rate-1000.wav", wavAt(1000, 1000))}, 0, "samples: 16000"});
    expectRuns(cases);
}

// Files libsndfile refuses are described by what is wrong with them, never in its internal words.
TEST(ToolInput, UnreadableHeadersAreDescribedNotInLibsndfilesWords)
{
    std::string noChannels = wavAt(16000, 64);
    noChannels[22] = 0;
    std::string sunAudio = ".snd";
    for (std::uint32_t field : {24u, 64u, 3u, 16000u, 0u}) // offset, size, 16-bit linear, rate, no channels
        for (int shift = 24; shift >= 0; shift -= 8)
            sunAudio += char((field >> shift) & 0xFF);
    sunAudio += std::string(64, '\0');
    const struct {
        std::string file;
        std::string said;
    } inputs[] = {
        {written("no-channels.wav", noChannels), "its header gives no channels"},
        {written("no-channels.au", sunAudio), "its header is damaged or incomplete"},
    };
    for (const auto& input : inputs) {
        for (const std::vector<std::string>& command : audioTools(input.file)) {
            SCOPED_TRACE(command[0] + " " + input.file);
            const ChildProcess::Run run = runWithin(command);
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_EQ(run.output.find("nternal error"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find(input.file + ": " + input.said), std::string::npos) << run.output;
        }
    }
}

// A file whose buffers do not fit in the memory a tool may have is an error message, not an abort.
TEST(ToolInput, MemoryThatCannotBeHadIsAnErrorNotAnAbort)
{
    // Forty minutes at 1000 Hz: 2.4 MB that the 16 kHz readers turn into 154 MB of samples, where each
    // tool may have 64 MB in all.
    const std::string file = written("long-1000.wav", wavAt(1000, 2400000));
    const std::string models = inHome("no-models");
    const std::vector<std::vector<std::string>> commands{
        {TOOL_SOTTOVOX_AUDIO_PROBE, file},
        {TOOL_MARLOWAVE_ASR, file, "--models", models},
        {TOOL_MARLOWAVE_VAD, file, "--base", models},
        {TOOL_MARLOWAVE_DIARIZE, file, "--models", models},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> limited{"prlimit", "--as=" + std::to_string(64u << 20)};
        limited.insert(limited.end(), command.begin(), command.end());
        const ChildProcess::Run run = runWithin(limited);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("there is not enough memory for this input"), std::string::npos) << run.output;
    }
}

// The probe's times must leave something to read: a start at or past the end of the file, or not
// before the end asked for, is a usage error.
TEST(ToolInput, ProbeTimesThatSelectNothingAreUsageErrors)
{
    const std::string tone = inHome("tone-1s.wav");
    ASSERT_EQ(ChildProcess::run({"sox", "-R", "-n", "-r", "16000", "-b", "16", "-c", "1", tone, "synth", "1", "sine", "440"}).status, 0);
    expectRuns({
        {{TOOL_SOTTOVOX_AUDIO_PROBE, tone, "--start", "1e300"}, 2, "--start 1e+300 is not before the end of " + tone + " (1 s)"},
        {{TOOL_SOTTOVOX_AUDIO_PROBE, tone, "--start", "1"}, 2, "is not before the end of"},
        {{TOOL_SOTTOVOX_AUDIO_PROBE, tone, "--start", "5", "--end", "2"}, 2, "--start must come before --end"},
        {{TOOL_SOTTOVOX_AUDIO_PROBE, tone, "--start", "0.5", "--end", "0.5"}, 2, "--start must come before --end"},
        {{TOOL_SOTTOVOX_AUDIO_PROBE, tone, "--start", "0.5", "--end", "1e300"}, 0, "samples: 8000"},
    });
}

// The forms of sottovox-cli that stand alone say what they go with, never that they are unknown.
TEST(ToolInput, StandAloneOptionsOfTheTranscriberAreNamedRightly)
{
    const std::vector<Case> cases{
        {{TOOL_SOTTOVOX_CLI, "--available"}, 2, "--available takes one or more patterns and no other options"},
        {{TOOL_SOTTOVOX_CLI, "--list-devices", "--verbose"}, 2, "--list-devices takes no other options"},
        {{TOOL_SOTTOVOX_CLI, "--verbose", "--list-devices"}, 2, "--list-devices takes no other options"},
        {{TOOL_SOTTOVOX_CLI, "--recommend", "--verbose"}, 2, "--recommend takes no other options but --hub"},
    };
    expectRuns(cases);
    for (const Case& c : cases)
        EXPECT_EQ(runWithin(c.command).output.find("Unknown option"), std::string::npos);
}

// With no sound server to reach, recording says so, before any model is loaded, and not that access
// to the microphone was denied.
TEST(ToolInput, RecordingWithoutASoundServerSaysSo)
{
    setenv("PULSE_SERVER", ("unix:" + inHome("no-server/native")).c_str(), 1);
    const ChildProcess::Run run = runWithin({TOOL_SOTTOVOX_CLI, "--model-folder", inHome("no-models"), "--mic", "--seconds", "1"});
    unsetenv("PULSE_SERVER");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Cannot record from the microphone: Unable to reach the sound server"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("access denied"), std::string::npos) << run.output;
}
