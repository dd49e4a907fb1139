// The model files read whole (vocabularies, dictionaries) are refused at once when they are not regular
// files, and a read that fails is an error, never a wait without end.
#include "marlowave/AsrModels.h"
#include "marlowave/tts/LexiconConversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

struct Reader {
    const char* name;
    const char* file; // where the reader looks, inside the folder it is given
    // The error message, or nothing when the file was read.
    std::function<std::optional<std::string>(const fs::path& folder)> read;
};

const Reader readers[] = {
    {"ASR vocabulary", "parakeet-tdt-0.6b-v3-coreml/parakeet_vocab.json",
     [](const fs::path& folder) -> std::optional<std::string> {
         const auto vocabulary = AsrModels::loadVocabulary((folder / "custom").string(), AsrModelVersion::v3);
         return vocabulary ? std::nullopt : std::optional(vocabulary.error().message);
     }},
    {"dictionary", "us_gold.json",
     [](const fs::path& folder) -> std::optional<std::string> {
         const Status converted = LexiconConversion::convert((folder / "us_gold.json").string(), (folder / "us_gold.json").string(),
                                                             (folder / "lexicon.bin").string());
         return converted ? std::optional(converted->description()) : std::nullopt;
     }},
};

// Each reader's answer, or nothing while it still reads long after any small file could take; a
// reader that never ends is left behind on its own thread.
std::optional<std::optional<std::string>> readWithinCeiling(const Reader& reader, const fs::path& folder)
{
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = answer->get_future();
    std::thread([answer, reader, folder] { answer->set_value(reader.read(folder)); }).detach();
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

}

TEST(ModelTextFiles, WhatIsNotARegularReadableFileIsRefusedAtOnce)
{
    const fs::path root = fs::path(std::getenv("HOME")) / "model-text-files";
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } inputs[] = {
        {"named pipe", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
        {"link to /proc/self/mem", [](const fs::path& path) { fs::create_symlink("/proc/self/mem", path); }},
    };
    for (const Reader& reader : readers) {
        for (const auto& input : inputs) {
            SCOPED_TRACE(std::string(reader.name) + " as a " + input.name);
            fs::remove_all(root);
            const fs::path file = root / reader.file;
            fs::create_directories(file.parent_path());
            input.make(file);
            const auto answer = readWithinCeiling(reader, root);
            ASSERT_TRUE(answer) << "the read never ended";
            ASSERT_TRUE(*answer) << "the file was read";
            EXPECT_FALSE((*answer)->empty());
        }
    }
    fs::remove_all(root);
}
