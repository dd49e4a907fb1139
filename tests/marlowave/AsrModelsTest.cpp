/*
 * Follows a model set from a published weights file to a loaded, usable folder, with a fake hub
 * serving the download. Each download asks the hub for the file, converts it into the version's
 * folder and leaves only the converted models and a readme there. The request count shows when a
 * folder was reused and when it was fetched again. The tests work in folders under HOME and remove
 * those folders at the end.
 */
#include "FileBytes.h"
#include "FakeHub.h"
#include "LogRecorder.h"
#include "ParakeetTestFile.h"
#include "ScopedPin.h"
#include "SileroVadTestFile.h"

#include "marlowave/AsrModels.h"
#include "marlowave/ModelNames.h"
#include "marlowave/PublishedModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

const std::string publishedPath = "ggml-org/parakeet-GGUF/ggml-parakeet-tdt-0.6b-v3-f16.bin";

class AsrModelSet : public ::testing::Test {
protected:
    // The order matters: the file has to be written before the hub can serve its bytes and before
    // the pin can be made from it, which is why the pin is an optional filled here. Creating root
    // also creates its parent, where published.bin goes, outside the folder that TearDown removes.
    void SetUp() override
    {
        hub.reset();
        ParakeetTestFile file;
        file.weightType = GGML_TYPE_F16;
        const fs::path source = root.parent_path() / "published.bin";
        fs::create_directories(root);
        ASSERT_TRUE(file.write(source.string()));
        hub.addFile(publishedPath, fileBytes(source));
        pin.emplace(Repo::parakeet, source.string());
    }
    void TearDown() override { fs::remove_all(root); }

    std::optional<ScopedPin> pin;

    // Counts only requests for the weights file itself, so other requests to the hub do not
    // disturb the numbers. SetUp resets the hub, so each test starts from 0.
    long fetches() const
    {
        const auto paths = hub.requestedPaths();
        return std::count(paths.begin(), paths.end(), "/" + std::string("ggml-org/parakeet-GGUF/resolve/main/ggml-parakeet-tdt-0.6b-v3-f16.bin"));
    }

    FakeHub& hub = FakeHub::shared();
    // HOME has to be set, since a path cannot be made from a null pointer. root must stay declared
    // before v3, which is built from it.
    fs::path root = fs::path(std::getenv("HOME")) / "models";
    std::string v3 = (root / "parakeet-tdt-0.6b-v3-coreml").string();
};

TEST_F(AsrModelSet, DownloadsThePublishedFileConvertsItAndLoadsTheSet)
{
    auto folder = AsrModels::download(v3, false, AsrModelVersion::v3);
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(folder.value(), v3);
    EXPECT_TRUE(AsrModels::modelsExist(v3, AsrModelVersion::v3));
    EXPECT_TRUE(fs::exists(fs::path(v3) / "README.txt"));
    // The downloaded file is only a source for the conversion and does not stay beside the models.
    EXPECT_FALSE(fs::exists(fs::path(v3) / "ggml-parakeet-tdt-0.6b-v3-f16.bin"));
    EXPECT_EQ(fetches(), 1);

    auto models = AsrModels::load(v3, std::nullopt, AsrModelVersion::v3);
    ASSERT_TRUE(models) << models.error().message;
    EXPECT_EQ(models->preprocessor.modelDescription().family, "parakeet.preprocessor");
    EXPECT_EQ(models->joint.modelDescription().family, "parakeet.joint");
    EXPECT_EQ(models->vocabulary.size(), 16u);
    // The literal is split because a hex escape takes in as many hex digits as follow: written
    // together, the "a" would become part of \x81.
    EXPECT_EQ(models->vocabulary.at(3), "\xE2\x96\x81" "a");
    EXPECT_EQ(models->configuration.computeUnits, mlrt::ComputeUnits::cpuAndNeuralEngine);

    LogRecorder recorder;
    // With the set in place, an unforced download only logs that it is there; the fetch count
    // stays at 1.
    ASSERT_TRUE(AsrModels::download(v3, false, AsrModelVersion::v3));
    EXPECT_EQ(recorder.messages(AppLogger::Level::info).back(), "ASR models already present at: " + v3);
    EXPECT_EQ(fetches(), 1);
}

TEST_F(AsrModelSet, ACorruptedFolderIsPurgedAndFetchedAgainExactlyOnce)
{
    ASSERT_TRUE(AsrModels::download(v3, false, AsrModelVersion::v3));
    const fs::path encoder = fs::path(v3) / "Encoder.mlmodelc/coremldata.bin";
    // Half a file still exists under its right name, so the damage shows only when the model is
    // loaded.
    fs::resize_file(encoder, fs::file_size(encoder) / 2);
    {
        LogRecorder recorder;
        auto models = AsrModels::load(v3, std::nullopt, AsrModelVersion::v3);
        ASSERT_TRUE(models) << models.error().message;
        const auto warnings = recorder.messages(AppLogger::Level::warning);
        ASSERT_EQ(warnings.size(), 1u);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(warnings[0].rfind("First load failed: ", 0), 0u) << warnings[0];
        const auto info = recorder.messages(AppLogger::Level::info);
        EXPECT_EQ(std::count(info.begin(), info.end(), "Deleting cache and re-downloading…"), 1);
        EXPECT_EQ(fetches(), 2);
    }
    // When the retry fails too, its error is the answer and there is no third attempt.
    fs::resize_file(encoder, 100);
    // The same path now serves 11 bytes of text, so the repair's download fails its size check.
    // The count goes from 2 to 3, and the purged folder is not left half filled.
    hub.addFile(publishedPath, "not a model");
    auto failed = AsrModels::load(v3, std::nullopt, AsrModelVersion::v3);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("ggml-parakeet-tdt-0.6b-v3-f16.bin arrived with 11 bytes, not the "), std::string::npos)
        << failed.error().message;
    EXPECT_EQ(fetches(), 3);
    EXPECT_FALSE(fs::exists(v3));
}

TEST_F(AsrModelSet, AForcedDownloadReplacesOnlyItsOwnVersionFolder)
{
    ASSERT_TRUE(AsrModels::download(v3, false, AsrModelVersion::v3));
    // Each file marks one area: this one sits in the folder being replaced and has to go, while
    // the version 2 folder and the loose file beside it have to stay.
    std::ofstream(fs::path(v3) / "stale.txt") << "old";
    fs::create_directories(root / "parakeet-tdt-0.6b-v2-coreml");
    std::ofstream(root / "parakeet-tdt-0.6b-v2-coreml/keep.txt") << "v2";
    std::ofstream(root / "other.txt") << "other";
    auto folder = AsrModels::download(v3, true, AsrModelVersion::v3);
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_FALSE(fs::exists(fs::path(v3) / "stale.txt"));
    EXPECT_TRUE(AsrModels::modelsExist(v3, AsrModelVersion::v3));
    EXPECT_TRUE(fs::exists(root / "parakeet-tdt-0.6b-v2-coreml/keep.txt"));
    EXPECT_TRUE(fs::exists(root / "other.txt"));
    EXPECT_EQ(fetches(), 2);

    // Named by a folder of the caller's, the forced download still replaces only the version's folder beside it.
    const fs::path mine = root / "mine";
    fs::create_directories(mine);
    std::ofstream(mine / "notes.txt") << "mine";
    std::ofstream(fs::path(v3) / "stale.txt") << "old";
    // The path given is the caller's folder, but the models go to the version's folder under the
    // same parent. Clearing the given path itself would lose notes.txt.
    ASSERT_TRUE(AsrModels::download(mine.string(), true, AsrModelVersion::v3));
    EXPECT_TRUE(fs::exists(mine / "notes.txt"));
    EXPECT_FALSE(fs::exists(fs::path(v3) / "stale.txt"));
    EXPECT_TRUE(AsrModels::modelsExist(v3, AsrModelVersion::v3));
    EXPECT_EQ(fetches(), 3);
}

TEST_F(AsrModelSet, VersionTwoHasNoSourceAndSaysSo)
{
    auto failed = AsrModels::download(std::nullopt, false, AsrModelVersion::v2);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("Parakeet TDT 0.6B v2 is published only as a PyTorch checkpoint"), std::string::npos)
        << failed.error().message;
    // The refusal comes before any request to the hub.
    EXPECT_TRUE(hub.requestedPaths().empty());
}

TEST_F(AsrModelSet, VocabularyKeysAndShapes)
{
    const fs::path folder = root / "parakeet-tdt-0.6b-v3-coreml";
    fs::create_directories(folder);
    struct Case {
        const char* json;
        std::map<int64_t, std::string> expected;
        const char* error;
    };
    // Keys are read as signed 64-bit decimals, so "007" is 7 and "+5" is 5. "x", the empty key and
    // 9223372036854775808, one above the largest value, are skipped. A value that is not a string
    // empties the whole result, not just its entry, and so does a top level that is not an object.
    // Only text that does not parse is an error.
    const Case cases[] = {
        {R"({"0":"a","007":"b","+5":"c","-3":"d","x":"e","":"f","9223372036854775808":"g"})", {{0, "a"}, {7, "b"}, {5, "c"}, {-3, "d"}}, nullptr},
        {R"({"0":"a","1":2})", {}, nullptr},
        {R"(["a"])", {}, nullptr},
        {"[", {}, "Failed to load ASR models: Vocabulary parsing failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the vocabulary is loaded.
        std::ofstream(folder / "parakeet_vocab.json", std::ios::trunc) << c.json;
        // The folder's own last component plays no part: the version folder beside it is read.
        auto vocabulary = AsrModels::loadVocabulary((root / "custom").string(), AsrModelVersion::v3);
        if (c.error) {
            ASSERT_FALSE(vocabulary);
            EXPECT_EQ(vocabulary.error().message, c.error);
        } else {
            ASSERT_TRUE(vocabulary) << vocabulary.error().message;
            EXPECT_EQ(vocabulary.value(), c.expected);
        }
    }
    fs::remove(folder / "parakeet_vocab.json");
    auto missing = AsrModels::loadVocabulary(folder.string(), AsrModelVersion::v3);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "ASR model 'parakeet_vocab.json' not found at: " + (folder / "parakeet_vocab.json").string());
    // The version is found in the folder name whatever its letter case; a name without one gives
    // no answer instead of a default.
    EXPECT_EQ(AsrModels::detectVersion("/m/parakeet-tdt-0.6b-V2-CoreML"), AsrModelVersion::v2);
    EXPECT_EQ(AsrModels::detectVersion("/m/other"), std::nullopt);
}

}

namespace {

// Takes the voice activity repository through the same steps in one call: loadModels downloads,
// converts and loads, and returns the models by file name. This test has no fixture, so it resets
// the shared hub at its start and removes its own folder at its end.
TEST(PublishedVad, TheVadRepositoryIsConvertedFromThePublishedFileWithAReadmeNamingItsWeights)
{
    FakeHub& hub = FakeHub::shared();
    hub.reset();
    const fs::path root = fs::path(std::getenv("HOME")) / "vad-models";
    fs::create_directories(root);
    ASSERT_TRUE(SileroVadTestFile{}.write((root / "published.bin").string()));
    hub.addFile("ggml-org/whisper-vad/ggml-silero-v6.2.0.bin", fileBytes(root / "published.bin"));
    const ScopedPin pin(Repo::vad, (root / "published.bin").string());
    const PublishedModel* vad = PublishedModels::find(Repo::vad);
    ASSERT_NE(vad, nullptr);
    auto models = PublishedModels::loadModels(*vad, {ModelNames::VAD::sileroVadFile}, root.string(), mlrt::ComputeUnits::cpuOnly);
    ASSERT_TRUE(models) << models.error().message;
    EXPECT_EQ(models->at(ModelNames::VAD::sileroVadFile).modelDescription().family, "silero.vad");
    EXPECT_NE(fileBytes(root / "silero-vad-coreml/README.txt").find("Silero VAD v6.2.0 weights"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "silero-vad-coreml/ggml-silero-v6.2.0.bin"));
    fs::remove_all(root);
}

}
