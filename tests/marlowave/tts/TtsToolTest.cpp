// The marlowave-tts tool's arguments and its failure without models.
#include "../ReadFile.h"
#include "KokoroFolder.h"
#include "KokoroHubFiles.h"
#include "marlowave/tts/KokoroSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

int exitCode(const std::string& arguments, const std::string& errors = "/dev/null")
{
    const int status = std::system((std::string(MARLOWAVE_TTS) + " " + arguments + " >/dev/null 2>" + errors).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void expectSpeech(const std::string& wav)
{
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
    const std::string arguments = "\"Hello world\" --voice am_adam --variant 5s --out " + target.string();
    EXPECT_EQ(exitCode(arguments), 0);
    const std::string speech = readFile(target);
    expectSpeech(speech);
    std::filesystem::remove_all(source);

    // The same text from a file and from standard input.
    const auto text = std::filesystem::temp_directory_path() / "tts-tool-speech.txt";
    writeText(text, "Hello world");
    for (const std::string& from : {"--text-file " + text.string(), "--text-file - <" + text.string()}) {
        std::filesystem::remove(target);
        EXPECT_EQ(exitCode(from + " --voice am_adam --variant 5s --out " + target.string()), 0) << from;
        EXPECT_TRUE(readFile(target) == speech) << from;
    }
    std::filesystem::remove(text);
    std::filesystem::remove(target);

    // The same models on a disk nobody can write to: a read-only mount in a namespace of the tool's own,
    // which stops root too.
    if (std::system("unshare -rm true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace can be made here for the read-only disk";
    const std::string models = folder.parent_path().string();
    const auto errors = std::filesystem::temp_directory_path() / "tts-tool-read-only.err";
    const std::string readOnly = "unshare -rm sh -c 'mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"' " +
                                 models + " " + MARLOWAVE_TTS + " " + arguments + " >/dev/null 2>" + errors.string();
    EXPECT_EQ(std::system(readOnly.c_str()), 0) << readFile(errors);
    EXPECT_TRUE(readFile(target) == speech) << "the same speech from the read-only disk";
    std::filesystem::remove(target);
    std::filesystem::remove(errors);
}

// On an empty cache the tool fetches the checkpoint, its default voice and the dictionaries, converts
// them and speaks; a second run finds everything in place and asks the hub nothing.
TEST(TtsTool, SpeaksOnAnEmptyCacheFromThePublishedSourcesThenDownloadsNothing)
{
    std::filesystem::remove_all(freshKokoroFolder());
    const FakeHub& hub = FakeHub::shared();
    serveCheckpoint(hub);
    serveKokoroDictionaries(hub, {{"hello", "helo"}, {"world", {{"DEFAULT", "wurld"}, {"NOUN", nullptr}}}}, {{"world", "x"}});
    const auto target = std::filesystem::temp_directory_path() / "tts-tool-published.wav";
    std::filesystem::remove(target);
    const auto errors = std::filesystem::temp_directory_path() / "tts-tool-published.err";
    ASSERT_EQ(exitCode("\"Hello world.\" --voice af_heart --out " + target.string(), errors.string()), 0) << readFile(errors);
    expectSpeech(readFile(target));
    const auto folder = std::filesystem::path(marlowave::TtsModels::cacheDirectoryURL().value()) / "Models/kokoro";
    for (const char* file : {"kokoro_21_5s.mlmodelc/coremldata.bin", "kokoro_21_15s.mlmodelc/coremldata.bin", "vocab_index.json",
                             "voices/af_heart.json", "us_lexicon_cache.json", "README.txt"})
        EXPECT_TRUE(std::filesystem::exists(folder / file)) << file;
    const auto lexicon = nlohmann::json::parse(readFile(folder / "us_lexicon_cache.json"));
    EXPECT_EQ(lexicon["lower"]["world"], nlohmann::json::array({"w", "u", "r", "l", "d"}));
    std::vector<std::string> fetched = hub.requestedFiles();
    std::sort(fetched.begin(), fetched.end());
    // The checkpoint is fetched at its pinned revision, so a later upload cannot change it.
    const std::string published = "/hexgrad/Kokoro-82M/resolve/" + marlowave::KokoroSources::revision;
    EXPECT_EQ(fetched, (std::vector<std::string>{published + "/config.json", published + "/kokoro-v1_0.pth",
                                                 published + "/voices/af_heart.pt",
                                                 "/" + FakeHub::kokoroDictionaryFolder + "/us_gold.json",
                                                 "/" + FakeHub::kokoroDictionaryFolder + "/us_silver.json"}));

    const std::string first = readFile(target);
    std::filesystem::remove(target);
    ASSERT_EQ(exitCode("\"Hello world.\" --voice af_heart --out " + target.string(), errors.string()), 0) << readFile(errors);
    EXPECT_EQ(hub.requestedFiles().size(), fetched.size());
    EXPECT_EQ(readFile(target), first);
    std::filesystem::remove(target);
    std::filesystem::remove(errors);
}

// A request the synthesiser would refuse is refused before any model is fetched, loaded or warmed.
TEST(TtsTool, RefusesAnEmptyTextOrABadVoiceBeforeLoadingModels)
{
    const struct {
        std::string arguments;
        std::string reason;
    } cases[]{
        {"\"   \"", "marlowave-tts: Processing failed: Input text is empty\n"},
        {"\"( )\"", "marlowave-tts: Processing failed: Input text is empty after stripping parentheses\n"},
        {"\"Hello\" --voice ../x", "marlowave-tts: Processing failed: Invalid voice id '../x': only letters, digits, '_' and '-', 1 to 64 of them\n"},
    };
    const auto errors = std::filesystem::temp_directory_path() / "tts-tool-refused.err";
    for (const auto& c : cases) {
        std::filesystem::remove_all(freshKokoroFolder());
        const FakeHub& hub = FakeHub::shared();
        serveCheckpoint(hub);
        EXPECT_EQ(exitCode(c.arguments + " --out x.wav", errors.string()), 1) << c.arguments;
        EXPECT_EQ(readFile(errors), c.reason);
        EXPECT_TRUE(hub.requestedFiles().empty()) << c.arguments;
    }
    std::filesystem::remove(errors);
}

// A text longer than the kernel takes in one argument (128 KiB) comes whole from a file or from standard
// input: blanks with brackets only at the very end are "empty after stripping parentheses" only when all of
// it arrived (blanks alone are "empty").
TEST(TtsTool, TakesATextOfAnyLengthFromAFileOrStandardInput)
{
    const auto text = std::filesystem::temp_directory_path() / "tts-tool-long.txt";
    writeText(text, std::string(200000, ' ') + "()");
    const auto errors = std::filesystem::temp_directory_path() / "tts-tool-long.err";
    const struct {
        std::string arguments;
        int status;
        std::string reason;
    } cases[]{
        {"--text-file " + text.string(), 1, "marlowave-tts: Processing failed: Input text is empty after stripping parentheses\n"},
        {"--text-file - <" + text.string(), 1, "marlowave-tts: Processing failed: Input text is empty after stripping parentheses\n"},
        {"--text-file " + text.string() + ".missing", 1, "marlowave-tts: Cannot open " + text.string() + ".missing: No such file or directory\n"},
        {"Hello --text-file " + text.string(), 2, ""},
        {"--text-file " + text.string() + " Hello", 2, ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(freshKokoroFolder());
        const FakeHub& hub = FakeHub::shared();
        serveCheckpoint(hub);
        EXPECT_EQ(exitCode(c.arguments + " --out x.wav", errors.string()), c.status) << c.arguments;
        if (!c.reason.empty()) {
            EXPECT_EQ(readFile(errors), c.reason) << c.arguments;
        }
        EXPECT_TRUE(hub.requestedPaths().empty()) << c.arguments;
    }
    std::filesystem::remove(errors);
    std::filesystem::remove(text);
}

// An --out that cannot be written is refused at once, naming the cause, before any model loads; nothing
// is created and a FIFO stays one.
TEST(TtsTool, AnOutputThatCannotBeWrittenIsRefusedFirst)
{
    freshKokoroFolder();
    serveKokoroFiles(FakeHub::shared(), 8);
    const auto folder = std::filesystem::temp_directory_path() / "tts-tool-outputs";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "taken");
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    const auto errors = folder.parent_path() / "tts-tool-outputs.txt";
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {folder / "missing" / "x.wav", "the folder " + (folder / "missing").string() + " does not exist"},
        {folder / "pipe.wav", "it is a FIFO, not a regular file"},
        {folder / "taken", "it is a folder, not a regular file"},
    };
    for (const auto& [out, cause] : cases) {
        SCOPED_TRACE(out);
        EXPECT_EQ(exitCode("\"Hello world\" --voice am_adam --out " + out.string(), errors.string()), 1);
        EXPECT_EQ(readFile(errors), "marlowave-tts: Cannot write " + out.string() + ": " + cause + "\n");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "pipe.wav"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "taken"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"pipe.wav", "taken"}));
    std::filesystem::remove_all(folder);
    std::filesystem::remove(errors);
}
