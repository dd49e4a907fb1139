// The marlowave-tts tool's arguments and its failure without models.
#include "../ReadFile.h"
#include "KokoroFolder.h"
#include "KokoroHubFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <sys/wait.h>

namespace {

int exitCode(const std::string& arguments)
{
    const int status = std::system((std::string(MARLOWAVE_TTS) + " " + arguments + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}

TEST(TtsTool, RefusesIncompleteArgumentsAndKeepsTheFileWhenModelsAreMissing)
{
    for (const char* arguments : {"", "\"Hello\"", "--out x.wav", "\"Hello\" --out x.wav --variant 10s", "\"Hello\" --out x.wav --speed 0"})
        EXPECT_EQ(exitCode(arguments), 2) << arguments;

    freshKokoroFolder();
    serveKokoroFiles(FakeHub::shared(), 8);
    const auto target = std::filesystem::temp_directory_path() / "tts-tool-keep.wav";
    writeText(target, "precious");
    EXPECT_EQ(exitCode("\"Hello world\" --voice am_adam --out " + target.string()), 1);
    EXPECT_EQ(readFile(target), "precious");
    std::filesystem::remove(target);
}

// A small random network in the published layout, converted by mlrt-convert into the Kokoro folder,
// speaks through the tool: a 24 kHz mono WAV of whole frames, with the voice and lexicon from the hub.
TEST(TtsTool, SpeaksThroughAConvertedModel)
{
    const std::filesystem::path folder = freshKokoroFolder();
    const std::filesystem::path source = std::filesystem::temp_directory_path() / "tts-tool-checkpoint";
    std::filesystem::remove_all(source);
    std::filesystem::create_directories(source);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + std::string(KOKORO_MODEL_SCRIPT) + " " + source.string() + " >/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((std::string(MLRT_CONVERT) + " kokoro " + (source / "kokoro.pth").string() + " " + folder.string() + " >/dev/null").c_str()), 0);
    std::filesystem::remove(folder / "vocab_index.json");
    serveKokoroFiles(FakeHub::shared(), 12);

    const auto target = std::filesystem::temp_directory_path() / "tts-tool-speech.wav";
    std::filesystem::remove(target);
    EXPECT_EQ(exitCode("\"Hello world\" --voice am_adam --variant 5s --out " + target.string()), 0);
    const std::string wav = readFile(target);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::memcpy(&channels, wav.data() + 22, 2);
    std::memcpy(&rate, wav.data() + 24, 4);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 24000u);
    // At least one frame of 600 samples, and not silence.
    EXPECT_GE(wav.size() - 44, 600u * 2);
    EXPECT_NE(wav.find_first_not_of('\0', 44), std::string::npos);
    std::filesystem::remove(target);
    std::filesystem::remove_all(source);
}
