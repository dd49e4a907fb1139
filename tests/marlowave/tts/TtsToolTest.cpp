// The marlowave-tts tool's arguments and its failure without models.
#include "../ReadFile.h"
#include "KokoroFolder.h"
#include "KokoroHubFiles.h"

#include <gtest/gtest.h>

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
