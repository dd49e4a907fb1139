/*
 * Exercises loading models from a local cache that is filled from the fake hub when a repository
 * is absent. The tests go through a first download, broken local copies with and without recovery,
 * and concurrent loads. They judge the outcome by the returned models or error, by the log
 * records, and by the requests the hub saw. One test starts this program again, because what it
 * checks can be seen just once per process.
 */
#include "FakeHub.h"
#include "LogRecorder.h"
#include "TinyModel.h"

#include "marlowave/DownloadUtils.h"
#include "marlowave/ModelNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <unistd.h>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// Each test starts with an empty cache folder and a freshly reset hub, so counts of requests cover
// that test alone.
class LoadModels : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root); }
    void TearDown() override { fs::remove_all(root); }

    // Puts a loadable model straight into the cache, so loading it needs no download.
    void writeLocalModel(const std::string& folder, const std::string& name) const
    {
        fs::create_directories(root / folder / name);
        std::ofstream(root / folder / name / "coremldata.bin", std::ios::binary) << tinyModelBytes();
    }

    // Kokoro is fetched by its listing, which must hold both of its models.
    void serveKokoro() const
    {
        for (const char* name : {"kokoro_21_5s.mlmodelc", "kokoro_21_15s.mlmodelc"})
            hub.addModel("Kestrelin/kokoro-82m-coreml", name, tinyModelBytes());
    }

    FakeHub& hub = FakeHub::shared();
    fs::path root = fs::path(std::getenv("HOME")) / "Models";
};

}

TEST_F(LoadModels, AMissingRepositoryIsDownloadedThenLoadedByTheNamesAsPassed)
{
    const std::string name = "kokoro_21_5s.mlmodelc";
    serveKokoro();
    LogRecorder recorder;
    auto models = DownloadUtils::loadModels(Repo::kokoro, {name}, root.string(), mlrt::ComputeUnits::all);
    ASSERT_TRUE(models) << models.error().message;
    // The result is keyed by the name exactly as the caller passed it.
    EXPECT_EQ(models->count(name), 1u);
    const auto lines = recorder.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Models not found in cache at " + (root / repoFolderName(Repo::kokoro)).string()),
              1);
    // Timing and host details vary by machine, so only their form is checked, for example two
    // decimals in the milliseconds.
    const std::regex compiled("Compiled model kokoro_21_5s\\.mlmodelc in [0-9]+\\.[0-9]{2} ms :: "
                              "Linux .+, arch=.+, chip=.+, cores=[0-9]+/[0-9]+, mem=.+, rosetta=false");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, compiled); }));

    // Takes over the log sink from the first recorder, whose messages were copied out before this.
    LogRecorder again;
    // An empty list of names is accepted. The first record must already say that the repository
    // was found.
    ASSERT_TRUE(DownloadUtils::loadModels(Repo::kokoro, {}, root.string(), mlrt::ComputeUnits::all));
    EXPECT_EQ(again.messages().front(), "Found " + repoFolderName(Repo::kokoro) + " locally, no download needed");
}

TEST_F(LoadModels, BrokenLocalCopiesFailAndRecoveryPurgesAndDownloadsAgain)
{
    serveKokoro();
    // An empty model folder is enough for the repository to count as present. The plain loads
    // below therefore fail on what is missing instead of downloading it.
    fs::create_directories(root / "kokoro/kokoro_21_15s.mlmodelc");
    {
        LogRecorder recorder;
        auto missing = DownloadUtils::loadModels(Repo::kokoro, {"kokoro_21_5s.mlmodelc"}, root.string(), mlrt::ComputeUnits::all);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().kind, Error::Kind::fileNoSuchFile);
        EXPECT_EQ(missing.error().message, "Model file not found: kokoro_21_5s.mlmodelc");
        auto noData = DownloadUtils::loadModels(Repo::kokoro, {"kokoro_21_15s.mlmodelc"}, root.string(), mlrt::ComputeUnits::all);
        ASSERT_FALSE(noData);
        EXPECT_EQ(noData.error().kind, Error::Kind::fileReadCorruptFile);
        EXPECT_EQ(noData.error().message, "Missing coremldata.bin in model: kokoro_21_15s.mlmodelc");
        EXPECT_EQ(fs::path(noData.error().filePath).filename(), "coremldata.bin");
        EXPECT_EQ(recorder.messages(AppLogger::Level::error),
                  std::vector<std::string>{"Missing coremldata.bin in kokoro_21_15s.mlmodelc"});
        // The hub could have served both models, so an empty request log proves that a plain load
        // does not repair a broken cache.
        EXPECT_TRUE(hub.requestedPaths().empty());
    }
    // Made after the block above has ended, because the end of a recorder clears the sink for
    // everyone.
    LogRecorder recorder;
    auto recovered = DownloadUtils::loadModelsWithRecovery(Repo::kokoro, {"kokoro_21_5s.mlmodelc"}, root.string(),
                                                           mlrt::ComputeUnits::cpuOnly);
    ASSERT_TRUE(recovered) << recovered.error().message;
    EXPECT_EQ(recorder.messages(AppLogger::Level::warning),
              std::vector<std::string>{"First load failed: Model file not found: kokoro_21_5s.mlmodelc"});
    const auto info = recorder.messages(AppLogger::Level::info);
    EXPECT_NE(std::find(info.begin(), info.end(), "Deleting cache and re-downloading…"), info.end());
    // This model was not asked for and had no data before. Its file shows that recovery fetched
    // the whole repository again, not just the missing name.
    EXPECT_TRUE(fs::exists(root / "kokoro/kokoro_21_15s.mlmodelc/coremldata.bin"));
}

TEST_F(LoadModels, AFileThatIsNotAModelFailsWithTheFolderListed)
{
    writeLocalModel("silero-vad-coreml", "good.mlmodelc");
    fs::create_directories(root / "silero-vad-coreml/bad.mlmodelc");
    std::ofstream(root / "silero-vad-coreml/bad.mlmodelc/coremldata.bin") << "not a model";
    // A regular file where a model folder is expected.
    std::ofstream(root / "silero-vad-coreml/plain.mlmodelc") << "file";
    LogRecorder recorder;
    auto plain = DownloadUtils::loadModels(Repo::vad, {"plain.mlmodelc"}, root.string(), mlrt::ComputeUnits::all);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message, "Model path is not a directory: plain.mlmodelc");
    // The good model comes first, yet one bad model makes the whole call fail.
    auto bad = DownloadUtils::loadModels(Repo::vad, {"good.mlmodelc", "bad.mlmodelc"}, root.string(), mlrt::ComputeUnits::all);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, Error::Kind::modelLoad);
    const auto errors = recorder.messages(AppLogger::Level::error);
    // The recorder covers both calls. Both records belong to bad.mlmodelc, so the plain file's
    // failure was returned without an error record.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("Failed to load model bad.mlmodelc: ", 0), 0u);
    EXPECT_EQ(errors[1], "Model directory contents: [\"bad.mlmodelc\", \"good.mlmodelc\", \"plain.mlmodelc\"]");
}

TEST_F(LoadModels, ConcurrentLoadsOfOneRepositoryDownloadItOnce)
{
    serveKokoro();
    bool loaded[2] = {false, false};
    const auto load = [&](int i) {
        // Each thread writes its own element, so the array needs no lock, and it is read after
        // both joins.
        loaded[i] = bool(DownloadUtils::loadModels(Repo::kokoro, {"kokoro_21_5s.mlmodelc"}, root.string(),
                                                   mlrt::ComputeUnits::cpuOnly));
    };
    std::thread first(load, 0);
    std::thread second(load, 1);
    first.join();
    second.join();
    EXPECT_TRUE(loaded[0] && loaded[1]);
    const auto paths = hub.requestedPaths();
    // Both loads start with an empty cache. A single listing request means that one of them
    // downloaded and the other used the result.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/api/models/Kestrelin/kokoro-82m-coreml/tree/main"), 1);
}

// The host line is written once per process, so the two loads run in a fresh copy of this program.
TEST_F(LoadModels, TwoConcurrentLoadsWriteOneHostLine)
{
    if (std::getenv("MARLOWAVE_CONCURRENT_LOADS"))
        GTEST_SKIP() << "run inside the child";
    // Both repositories are in place beforehand, so the child has nothing to download.
    writeLocalModel("silero-vad-coreml", ModelNames::VAD::sileroVadFile);
    writeLocalModel("kokoro", "kokoro_21_5s.mlmodelc");
    // The path uses this process's number because /proc/self/exe, expanded inside the shell's
    // command, would not name this program. The cache path travels in the variable, as the child's
    // main makes a home of its own.
    const std::string command = "MARLOWAVE_CONCURRENT_LOADS=" + root.string() +
                                " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=ConcurrentLoads.* 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_TRUE(child);
    std::string output;
    char buffer[4096];
    // Reads until the child closes its output. Waiting for it first could block both sides once
    // the pipe is full.
    while (size_t n = fread(buffer, 1, sizeof buffer, child))
        output.append(buffer, n);
    EXPECT_EQ(pclose(child), 0) << output;
    // Exit status 0 is not enough: a filter that matches nothing, or a skipped test, also exits
    // with 0.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The child's half: both loads at once, in a process that has loaded nothing before.
TEST(ConcurrentLoads, OneHostLine)
{
    const char* root = std::getenv("MARLOWAVE_CONCURRENT_LOADS");
    if (!root)
        GTEST_SKIP() << "started by LoadModels.TwoConcurrentLoadsWriteOneHostLine";
    LogRecorder recorder;
    bool loaded[2] = {false, false};
    std::thread first([&] {
        // The two threads load different repositories, so they do not simply share one load, and
        // both may be first to write the host line.
        loaded[0] = bool(DownloadUtils::loadModels(Repo::vad, {ModelNames::VAD::sileroVadFile}, root, mlrt::ComputeUnits::cpuOnly));
    });
    std::thread second([&] {
        loaded[1] = bool(DownloadUtils::loadModels(Repo::kokoro, {"kokoro_21_5s.mlmodelc"}, root, mlrt::ComputeUnits::cpuAndGPU));
    });
    first.join();
    second.join();
    EXPECT_TRUE(loaded[0] && loaded[1]);
    const auto lines = recorder.messages();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("Host environment: Linux ", 0) == 0; }),
              1);
}
