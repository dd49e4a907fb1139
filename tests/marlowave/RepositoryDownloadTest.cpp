#include "FakeHub.h"
#include "LogRecorder.h"
#include "ReadFile.h"

#include "marlowave/DownloadUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class RepositoryDownload : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root); }
    void TearDown() override { fs::remove_all(root); }

    FakeHub& hub = FakeHub::shared();
    fs::path root = fs::path(std::getenv("HOME")) / "models";
};

}

TEST_F(RepositoryDownload, FetchesRequiredModelsAndTopLevelJsonIntoPlace)
{
    const std::string repo = "Kestrelin/parakeet-tdt-0.6b-v3-coreml";
    hub.addModel(repo, "Encoder.mlmodelc", "encoder");
    hub.addFile(repo + "/Encoder.mlmodelc/weights/weight.bin", std::string(3000, 'w'));
    hub.addModel(repo, "Unused.mlmodelc", "unused");
    hub.addFile(repo + "/parakeet_vocab.json", "{}");
    hub.addFile(repo + "/config.json", "{\"a\":1}");
    hub.addFile(repo + "/README.md", "readme");
    hub.addFile(repo + "/extras/notes.txt", "notes");
    LogRecorder recorder;
    ASSERT_EQ(DownloadUtils::downloadRepo(Repo::parakeet, root.string(), std::nullopt), std::nullopt);
    const fs::path folder = root / "parakeet-tdt-0.6b-v3-coreml";
    EXPECT_EQ(readFile(folder / "Encoder.mlmodelc/coremldata.bin"), "encoder");
    EXPECT_EQ(readFile(folder / "Encoder.mlmodelc/weights/weight.bin"), std::string(3000, 'w'));
    EXPECT_TRUE(fs::exists(folder / "parakeet_vocab.json"));
    EXPECT_TRUE(fs::exists(folder / "config.json"));
    for (const char* absent : {"Unused.mlmodelc", "README.md", "extras"})
        EXPECT_FALSE(fs::exists(folder / absent)) << absent;
    EXPECT_FALSE(fs::exists(root / ".parakeet-tdt-0.6b-v3-coreml.download"));
    const auto lines = recorder.messages();
    EXPECT_TRUE(contains(lines, "Downloading parakeet-tdt-0.6b-v3-coreml from HuggingFace..."));
    EXPECT_TRUE(contains(lines, "Skipping unrequired model: Unused.mlmodelc"));
    EXPECT_TRUE(contains(lines, "Downloading required model: Encoder.mlmodelc"));
    EXPECT_TRUE(contains(lines, "Downloading Encoder.mlmodelc/weights/weight.bin (2.9 KB)"));
    EXPECT_EQ(lines.back(), "Downloaded all required models for parakeet-tdt-0.6b-v3-coreml");
}

TEST_F(RepositoryDownload, KokoroLandsInItsShortFolder)
{
    hub.addModel("Kestrelin/kokoro-82m-coreml", "kokoro_21_5s.mlmodelc", "five");
    ASSERT_EQ(DownloadUtils::downloadRepo(Repo::kokoro, root.string(), std::nullopt), std::nullopt);
    EXPECT_EQ(readFile(root / "kokoro/kokoro_21_5s.mlmodelc/coremldata.bin"), "five");
}

TEST_F(RepositoryDownload, ACompleteFileIsSkippedAndAWrongSizeFailsAndIsRemoved)
{
    const std::string repo = "Kestrelin/silero-vad-coreml";
    hub.addFile(repo + "/config.json", "0123456789");
    const fs::path destination = root / "vad/config.json";
    std::vector<double> fractions;
    const auto progress = [&fractions](double f) { fractions.push_back(f); };
    ASSERT_EQ(DownloadUtils::downloadFile(Repo::vad, "config.json", destination.string(), 10, progress, 30), std::nullopt);
    LogRecorder recorder;
    ASSERT_EQ(DownloadUtils::downloadFile(Repo::vad, "config.json", destination.string(), 10, progress, 30), std::nullopt);
    EXPECT_EQ(recorder.messages(), std::vector<std::string>{"File already downloaded: config.json"});
    EXPECT_EQ(fractions.back(), 1.0);
    const auto paths = hub.requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/Kestrelin/silero-vad-coreml/resolve/main/config.json"), 1);

    auto failed = DownloadUtils::downloadFile(Repo::vad, "config.json", (root / "other/config.json").string(), 12, {}, 30);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, Error::Kind::integrity);
    EXPECT_EQ(failed->message, "⚠️ Downloaded file size mismatch for config.json: got 10, expected 12");
    EXPECT_FALSE(fs::exists(root / "other/config.json"));
    EXPECT_FALSE(fs::exists(root / "other/config.json.download"));
}

TEST_F(RepositoryDownload, LargeFileSizesAndChecksumsComeFromTheirLfsEntries)
{
    const std::string repo = "Kestrelin/silero-vad-coreml";
    const std::string model = repo + "/silero-vad-unified-256ms-v6.0.0.mlmodelc";
    hub.addFile(model + "/coremldata.bin", std::string(5000, 'x'));
    hub.setRules({{"lfs", {model + "/coremldata.bin"}}});
    ASSERT_EQ(DownloadUtils::downloadRepo(Repo::vad, root.string(), std::nullopt), std::nullopt);
    EXPECT_EQ(fs::file_size(root / "silero-vad-coreml/silero-vad-unified-256ms-v6.0.0.mlmodelc/coremldata.bin"), 5000u);

    nlohmann::json entry = {{"type", "file"},
                            {"path", "silero-vad-unified-256ms-v6.0.0.mlmodelc/coremldata.bin"},
                            {"size", 134},
                            {"lfs", {{"size", 5000}, {"sha256", std::string(64, '0')}}}};
    hub.setRules({{"listings",
                   {{"/api/models/" + repo + "/tree/main/silero-vad-unified-256ms-v6.0.0.mlmodelc", {entry}}}}});
    fs::remove_all(root);
    auto failed = DownloadUtils::downloadRepo(Repo::vad, root.string(), std::nullopt);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, Error::Kind::integrity);
    EXPECT_FALSE(fs::exists(root / "silero-vad-coreml"));
}

TEST_F(RepositoryDownload, UntrustedListingsAreRefusedBeforeAnythingIsWritten)
{
    const std::string repo = "Kestrelin/silero-vad-coreml";
    const std::string model = "silero-vad-unified-256ms-v6.0.0.mlmodelc";
    const std::string modelListing = "/api/models/" + repo + "/tree/main/" + model;
    const nlohmann::json root_entry = {{"type", "directory"}, {"path", model}, {"size", 0}};
    const char* badPaths[] = {"/etc/passwd",          "../../escape.bin", "silero-vad-unified-256ms-v6.0.0.mlmodelc/../../x",
                              "silero-vad-unified-256ms-v6.0.0.mlmodelc//x", "silero-vad-unified-256ms-v6.0.0.mlmodelc\\x",
                              "silero-vad-unified-256ms-v6.0.0.mlmodelc/a\nb", "other/file.bin",
                              // A folder that lists itself would be walked for ever.
                              "silero-vad-unified-256ms-v6.0.0.mlmodelc"};
    for (const char* bad : badPaths) {
        const nlohmann::json entry = {{"type", std::string(bad) == model ? "directory" : "file"}, {"path", bad}, {"size", 4}};
        hub.setRules({{"listings", {{"/api/models/" + repo + "/tree/main", {root_entry}}, {modelListing, {entry}}}}});
        auto failed = DownloadUtils::downloadRepo(Repo::vad, root.string(), std::nullopt);
        ASSERT_TRUE(failed) << bad;
        EXPECT_EQ(failed->kind, Error::Kind::unsafeListing) << bad << ": " << failed->message;
        EXPECT_FALSE(fs::exists(root / "silero-vad-coreml")) << bad;
    }
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("HOME")) / "escape.bin"));
}

TEST_F(RepositoryDownload, ListingFailuresAreErrors)
{
    hub.setRules({{"listings", {{"/api/models/Kestrelin/silero-vad-coreml/tree/main", {{{"type", "file"}, {"path", "a.json"}}}}}}});
    auto undecodable = DownloadUtils::listRepoFiles(Repo::vad, "");
    ASSERT_FALSE(undecodable);
    EXPECT_EQ(undecodable.error().kind, Error::Kind::decoding);
    auto missing = DownloadUtils::listRepoFiles(Repo::parakeetV2, "");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Error::Kind::badServerResponse);
    EXPECT_EQ(missing.error().statusCode, 404);
}

TEST(ProgressLogger, LogsInTenPercentStepsForLargeFilesOnly)
{
    EXPECT_FALSE(DownloadUtils::makeProgressLogger("a/b.bin", 100'000'000));
    auto report = DownloadUtils::makeProgressLogger("Encoder.mlmodelc/weights/weight.bin", 100'000'001);
    ASSERT_TRUE(report);
    LogRecorder recorder;
    for (double f : {0.05, 0.10, 0.15, 0.25, 1.0})
        report(f);
    EXPECT_EQ(recorder.messages(), (std::vector<std::string>{"Progress: 10% of weight.bin", "Progress: 25% of weight.bin",
                                                             "Progress: 100% of weight.bin"}));
}

TEST_F(RepositoryDownload, TheFetchToolDownloadsARepository)
{
    hub.addModel("Kestrelin/silero-vad-coreml", "silero-vad-unified-256ms-v6.0.0.mlmodelc", "vad");
    const std::string command = std::string(MARLOWAVE_FETCH) + " Kestrelin/silero-vad-coreml --root " + root.string() +
                                " 2>/dev/null";
    FILE* tool = popen(command.c_str(), "r");
    ASSERT_TRUE(tool);
    char line[4096] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, tool));
    EXPECT_EQ(pclose(tool), 0);
    EXPECT_EQ(std::string(line), (root / "silero-vad-coreml").string() + "\n");
    EXPECT_TRUE(fs::exists(root / "silero-vad-coreml/silero-vad-unified-256ms-v6.0.0.mlmodelc/coremldata.bin"));
    EXPECT_NE(std::system((std::string(MARLOWAVE_FETCH) + " nobody/nothing 2>/dev/null").c_str()), 0);
}
