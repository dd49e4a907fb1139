// What the tools of both speech packages make of absurd numbers and of audio files without audio.
#include "../sottovox/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

void expectRuns(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.command)
            line += word + " ";
        SCOPED_TRACE(line);
        const ChildProcess::Run run = ChildProcess::run(c.command);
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
    });

    const std::string speech = inHome("tone.wav");
    ASSERT_EQ(ChildProcess::run({"sox", "-n", "-r", "16000", "-b", "16", "-c", "1", speech, "synth", "1", "sine", "440"}).status, 0);
    const ChildProcess::Run both = ChildProcess::run({TOOL_SOTTOVOX_CLI, "--model-folder", models, empty, speech});
    EXPECT_EQ(both.status, 1);
    EXPECT_NE(both.output.find(said), std::string::npos) << both.output;
    EXPECT_NE(both.output.find("Cannot set up the engine"), std::string::npos) << "the other file goes on: " << both.output;
}
