#include "FakeHub.h"
#include "LogRecorder.h"
#include "ReadFile.h"

#include "marlowave/DownloadUtils.h"
#include "marlowave/ListedDigest.h"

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

// Kokoro is the repository still fetched by its listing; the others are converted from published files.
TEST_F(RepositoryDownload, FetchesRequiredModelsAndTopLevelJsonIntoPlace)
{
    const std::string repo = "Kestrelin/kokoro-82m-coreml";
    hub.addModel(repo, "kokoro_21_5s.mlmodelc", "five");
    hub.addFile(repo + "/kokoro_21_5s.mlmodelc/weights/weight.bin", std::string(3000, 'w'));
    hub.addModel(repo, "kokoro_21_15s.mlmodelc", "fifteen");
    hub.addModel(repo, "Unused.mlmodelc", "unused");
    hub.addFile(repo + "/vocab_index.json", "{}");
    hub.addFile(repo + "/config.json", "{\"a\":1}");
    hub.addFile(repo + "/README.md", "readme");
    hub.addFile(repo + "/extras/notes.txt", "notes");
    LogRecorder recorder;
    ASSERT_EQ(DownloadUtils::downloadRepo(Repo::kokoro, root.string(), std::nullopt), std::nullopt);
    const fs::path folder = root / "kokoro";
    EXPECT_EQ(readFile(folder / "kokoro_21_5s.mlmodelc/coremldata.bin"), "five");
    EXPECT_EQ(readFile(folder / "kokoro_21_15s.mlmodelc/coremldata.bin"), "fifteen");
    EXPECT_EQ(readFile(folder / "kokoro_21_5s.mlmodelc/weights/weight.bin"), std::string(3000, 'w'));
    EXPECT_TRUE(fs::exists(folder / "vocab_index.json"));
    EXPECT_TRUE(fs::exists(folder / "config.json"));
    for (const char* absent : {"Unused.mlmodelc", "README.md", "extras"})
        EXPECT_FALSE(fs::exists(folder / absent)) << absent;
    EXPECT_FALSE(fs::exists(root / ".kokoro.download"));
    const auto lines = recorder.messages();
    EXPECT_TRUE(contains(lines, "Downloading kokoro from HuggingFace..."));
    EXPECT_TRUE(contains(lines, "Skipping unrequired model: Unused.mlmodelc"));
    EXPECT_TRUE(contains(lines, "Downloading required model: kokoro_21_5s.mlmodelc"));
    EXPECT_TRUE(contains(lines, "Downloading kokoro_21_5s.mlmodelc/weights/weight.bin (2.9 KB)"));
    EXPECT_EQ(lines.back(), "Downloaded all required models for kokoro");
}

// An empty listing, or one without every required model, is an error naming what is missing, and
// leaves neither a repository folder nor a staging folder.
TEST_F(RepositoryDownload, AListingWithoutTheRequiredModelsFailsNamingThem)
{
    const std::string repo = "Kestrelin/kokoro-82m-coreml";
    struct Case {
        const char* name;
        bool withFiveSecondModel;
        const char* missing;
    };
    const Case cases[] = {{"empty listing", false, "kokoro_21_15s.mlmodelc, kokoro_21_5s.mlmodelc"},
                          {"one model", true, "kokoro_21_15s.mlmodelc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.reset();
        hub.addFile(repo + "/config.json", "{}");
        if (c.withFiveSecondModel)
            hub.addModel(repo, "kokoro_21_5s.mlmodelc", "five");
        auto failed = DownloadUtils::downloadRepo(Repo::kokoro, root.string(), std::nullopt);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->message, repo + " lacks required models: " + c.missing);
        EXPECT_FALSE(fs::exists(root / "kokoro"));
        EXPECT_FALSE(fs::exists(root / ".kokoro.download"));
    }
}

TEST_F(RepositoryDownload, ACompleteFileIsSkippedAndAWrongSizeFailsAndIsRemoved)
{
    const std::string repo = "Kestrelin/silero-vad-coreml";
    hub.addFile(repo + "/config.json", "0123456789");
    const Result<mlrt::HubDigest> digest = ListedDigest::fetch(repo, "main", "config.json");
    ASSERT_TRUE(digest) << digest.error().message;
    const fs::path destination = root / "vad/config.json";
    std::vector<double> fractions;
    const auto progress = [&fractions](double f) { fractions.push_back(f); };
    ASSERT_EQ(DownloadUtils::downloadFile(Repo::vad, "config.json", destination.string(), 10, progress, 30, digest.value()), std::nullopt);
    LogRecorder recorder;
    ASSERT_EQ(DownloadUtils::downloadFile(Repo::vad, "config.json", destination.string(), 10, progress, 30, digest.value()), std::nullopt);
    EXPECT_EQ(recorder.messages(), std::vector<std::string>{"File already downloaded: config.json"});
    EXPECT_EQ(fractions.back(), 1.0);
    const auto paths = hub.requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/Kestrelin/silero-vad-coreml/resolve/main/config.json"), 1);

    auto failed = DownloadUtils::downloadFile(Repo::vad, "config.json", (root / "other/config.json").string(), 12, {}, 30,
                                              digest.value());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, Error::Kind::integrity);
    EXPECT_EQ(failed->message, "⚠️ Downloaded file size mismatch for config.json: got 10, expected 12");
    EXPECT_FALSE(fs::exists(root / "other/config.json"));
    EXPECT_FALSE(fs::exists(root / "other/config.json.download"));
}

// A retry resumes from the staging folder a failed attempt left, and a file already there is kept only
// when it matches its listed digest: one of the listed size with other bytes is fetched again.
TEST_F(RepositoryDownload, AStagedFileIsKeptOnlyWhenItMatchesItsListedDigest)
{
    const std::string repo = "Kestrelin/kokoro-82m-coreml";
    const std::string model = "kokoro_21_5s.mlmodelc/coremldata.bin";
    struct Case {
        const char* name;
        std::string path;
        bool lfs;
        std::string staged;
        int fetches;
    };
    const Case cases[] = {
        {"ordinary file with other bytes", "config.json", false, "{\"a\":2}", 1},
        {"LFS file with other bytes", model, true, "fivE", 1},
        {"ordinary file that matches", "config.json", false, "{\"a\":1}", 0},
        {"LFS file that matches", model, true, "five", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.reset();
        hub.addFile(repo + "/" + model, "five");
        hub.addModel(repo, "kokoro_21_15s.mlmodelc", "fifteen");
        hub.addFile(repo + "/config.json", "{\"a\":1}");
        hub.setRules({{"lfs", c.lfs ? nlohmann::json::array({repo + "/" + c.path}) : nlohmann::json::array()}});
        fs::remove_all(root);
        fs::create_directories((root / ".kokoro.download" / c.path).parent_path());
        std::ofstream(root / ".kokoro.download" / c.path, std::ios::binary) << c.staged;

        ASSERT_EQ(DownloadUtils::downloadRepo(Repo::kokoro, root.string(), std::nullopt), std::nullopt);

        EXPECT_EQ(readFile(root / "kokoro" / c.path), readFile(hub.root() + "/" + repo + "/" + c.path));
        const auto files = hub.requestedFiles();
        EXPECT_EQ(std::count(files.begin(), files.end(), "/" + repo + "/resolve/main/" + c.path), c.fetches);
    }
}

TEST_F(RepositoryDownload, LargeFileSizesAndChecksumsComeFromTheirLfsEntries)
{
    const std::string repo = "Kestrelin/kokoro-82m-coreml";
    const std::string model = repo + "/kokoro_21_5s.mlmodelc";
    hub.addFile(model + "/coremldata.bin", std::string(5000, 'x'));
    hub.addModel(repo, "kokoro_21_15s.mlmodelc", "fifteen");
    hub.setRules({{"lfs", {model + "/coremldata.bin"}}});
    ASSERT_EQ(DownloadUtils::downloadRepo(Repo::kokoro, root.string(), std::nullopt), std::nullopt);
    EXPECT_EQ(fs::file_size(root / "kokoro/kokoro_21_5s.mlmodelc/coremldata.bin"), 5000u);

    hub.setRules({{"lfs", {model + "/coremldata.bin"}}, {"digests", {{model + "/coremldata.bin", std::string(64, '0')}}}});
    fs::remove_all(root);
    auto failed = DownloadUtils::downloadRepo(Repo::kokoro, root.string(), std::nullopt);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, Error::Kind::integrity);
    EXPECT_FALSE(fs::exists(root / "kokoro"));
}

TEST_F(RepositoryDownload, UntrustedListingsAreRefusedBeforeAnythingIsWritten)
{
    const std::string repo = "Kestrelin/kokoro-82m-coreml";
    const std::string model = "kokoro_21_5s.mlmodelc";
    const std::string modelListing = "/api/models/" + repo + "/tree/main/" + model;
    const nlohmann::json root_entry = {{"type", "directory"}, {"path", model}, {"size", 0}};
    const char* badPaths[] = {"/etc/passwd",          "../../escape.bin", "kokoro_21_5s.mlmodelc/../../x",
                              "kokoro_21_5s.mlmodelc//x", "kokoro_21_5s.mlmodelc\\x",
                              "kokoro_21_5s.mlmodelc/a\nb", "other/file.bin",
                              // A folder that lists itself would be walked for ever.
                              "kokoro_21_5s.mlmodelc"};
    for (const char* bad : badPaths) {
        const nlohmann::json entry = {{"type", std::string(bad) == model ? "directory" : "file"}, {"path", bad}, {"size", 4}};
        hub.setRules({{"listings", {{"/api/models/" + repo + "/tree/main", {root_entry}}, {modelListing, {entry}}}}});
        auto failed = DownloadUtils::downloadRepo(Repo::kokoro, root.string(), std::nullopt);
        ASSERT_TRUE(failed) << bad;
        EXPECT_EQ(failed->kind, Error::Kind::unsafeListing) << bad << ": " << failed->message;
        EXPECT_FALSE(fs::exists(root / "kokoro")) << bad;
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

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun runFetch(const std::string& arguments, const fs::path& scratch)
{
    const fs::path err = scratch / "fetch.err";
    const std::string command = std::string(MARLOWAVE_FETCH) + " " + arguments + " 2>" + err.string();
    ToolRun run;
    FILE* tool = popen(command.c_str(), "r");
    if (!tool)
        return run;
    char line[4096];
    while (std::fgets(line, sizeof line, tool))
        run.out += line;
    run.status = pclose(tool);
    run.err = readFile(err);
    fs::remove(err);
    return run;
}

}

TEST_F(RepositoryDownload, TheFetchToolDownloadsARepository)
{
    hub.addModel("Kestrelin/kokoro-82m-coreml", "kokoro_21_5s.mlmodelc", "five");
    hub.addModel("Kestrelin/kokoro-82m-coreml", "kokoro_21_15s.mlmodelc", "fifteen");
    const ToolRun run = runFetch("Kestrelin/kokoro-82m-coreml --root " + root.string(), root.parent_path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, (root / "kokoro").string() + "\n");
    EXPECT_TRUE(fs::exists(root / "kokoro/kokoro_21_5s.mlmodelc/coremldata.bin"));
    EXPECT_NE(std::system((std::string(MARLOWAVE_FETCH) + " nobody/nothing 2>/dev/null").c_str()), 0);
}

TEST_F(RepositoryDownload, TheFetchToolFailsOnAnEmptyListingNamingTheMissingModels)
{
    hub.setRules({{"listings", {{"/api/models/Kestrelin/kokoro-82m-coreml/tree/main", nlohmann::json::array()}}}});
    const ToolRun run = runFetch("Kestrelin/kokoro-82m-coreml --root " + root.string(), root.parent_path());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("lacks required models: kokoro_21_15s.mlmodelc, kokoro_21_5s.mlmodelc"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(fs::exists(root / "kokoro"));
    EXPECT_FALSE(fs::exists(root / ".kokoro.download"));
}

// The tool takes the published files through the same pinned route the app uses: the Parakeet file from
// its pinned revision, the VAD file checked against its pinned size and digest. The fake hub serves
// generated files, so both must be refused, naming the file.
TEST_F(RepositoryDownload, TheFetchToolConvertsParakeetAndVadFromTheirPinnedPublishedFiles)
{
    hub.addFile("ggml-org/parakeet-GGUF/ggml-parakeet-tdt-0.6b-v3-f16.bin", "not the published model");
    hub.addFile("ggml-org/whisper-vad/ggml-silero-v6.2.0.bin", std::string(885'098, 'v'));
    const ToolRun parakeet = runFetch("Kestrelin/parakeet-tdt-0.6b-v3-coreml --root " + root.string(), root.parent_path());
    EXPECT_NE(parakeet.status, 0);
    EXPECT_NE(parakeet.err.find("ggml-parakeet-tdt-0.6b-v3-f16.bin arrived with 23 bytes, not the 1255897319 published"),
              std::string::npos) << parakeet.err;
    const ToolRun vad = runFetch("Kestrelin/silero-vad-coreml --root " + root.string(), root.parent_path());
    EXPECT_NE(vad.status, 0);
    EXPECT_NE(vad.err.find("Checksum mismatch for ggml-silero-v6.2.0.bin: got "), std::string::npos) << vad.err;
    EXPECT_NE(vad.err.find("expected 2aa269b785eeb53a82983a20501ddf7c1d9c48e33ab63a41391ac6c9f7fb6987"), std::string::npos);
    const auto paths = hub.requestedPaths();
    EXPECT_TRUE(contains(paths, "/ggml-org/parakeet-GGUF/resolve/35156454d1a39de06863303dd209fd2bed6ee079/"
                                "ggml-parakeet-tdt-0.6b-v3-f16.bin"));
    EXPECT_TRUE(contains(paths, "/ggml-org/whisper-vad/resolve/main/ggml-silero-v6.2.0.bin"));
    for (const char* absent : {"parakeet-tdt-0.6b-v3-coreml", ".parakeet-tdt-0.6b-v3-coreml.download", "silero-vad-coreml",
                               ".silero-vad-coreml.download"})
        EXPECT_FALSE(fs::exists(root / absent)) << absent;
}
