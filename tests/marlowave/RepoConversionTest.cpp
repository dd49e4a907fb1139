#include "FakeHub.h"
#include "ReadFile.h"

#include "marlowave/DownloadUtils.h"
#include "marlowave/RepoConversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

class RepoConversionRoute : public ::testing::Test {
protected:
    void SetUp() override
    {
        hub.reset();
        hub.addFile("someone/weights/model.bin", "published weights");
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // One published file whose converter copies it into the folder as "converted.txt".
    RepoConversion conversion() const
    {
        auto copy = [this](const std::string& work, const std::string& folder) -> Status {
            convertedFrom = readFile(fs::path(work) / "model.bin");
            std::ofstream(fs::path(folder) / "converted.txt") << convertedFrom;
            return std::nullopt;
        };
        return RepoConversion{{{"someone/weights", "model.bin", "model.bin", false, std::nullopt}}, copy, "made here\n", ""};
    }

    Result<DownloadUtils::ModelMap> load(const RepoConversion& made) const
    {
        return DownloadUtils::loadModels(Repo::kokoro, {}, root.string(), mlrt::ComputeUnits::cpuOnly, std::nullopt, &made);
    }

    void expectNothingLeft() const
    {
        EXPECT_FALSE(fs::exists(root / "kokoro"));
        EXPECT_FALSE(fs::exists(root / ".kokoro.download"));
    }

    FakeHub& hub = FakeHub::shared();
    fs::path root = fs::path(std::getenv("HOME")) / "converted";
    mutable std::string convertedFrom;
};

}

TEST_F(RepoConversionRoute, TheFolderHoldsTheConvertedModelsAndReadmeButNotTheSources)
{
    ASSERT_TRUE(load(conversion()));
    EXPECT_EQ(readFile(root / "kokoro/converted.txt"), "published weights");
    EXPECT_EQ(readFile(root / "kokoro/README.txt"), "made here\n");
    EXPECT_FALSE(fs::exists(root / "kokoro/.sources"));
    EXPECT_FALSE(fs::exists(root / ".kokoro.download"));
    EXPECT_EQ(hub.requestedFiles(), std::vector<std::string>{"/someone/weights/resolve/main/model.bin"});
}

TEST_F(RepoConversionRoute, AFailedFetchOrConversionLeavesNoFolderAndNoStaging)
{
    struct Case {
        const char* name;
        std::function<void(RepoConversion&)> change;
        Error::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"pinned digest differs", [](RepoConversion& c) { c.sources[0].sha256 = std::string(64, '0'); }, Error::Kind::integrity,
         "Checksum mismatch for model.bin"},
        {"converter fails",
         [](RepoConversion& c) {
             c.convert = [](const std::string&, const std::string&) -> Status { return Error{Error::Kind::modelLoad, "bad weights"}; };
         },
         Error::Kind::modelLoad, "bad weights"},
        {"no source exists", [](RepoConversion& c) { c.unavailableReason = "only published as a checkpoint"; }, Error::Kind::fileNoSuchFile,
         "only published as a checkpoint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RepoConversion made = conversion();
        c.change(made);
        auto loaded = load(made);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, c.kind);
        EXPECT_NE(loaded.error().message.find(c.message), std::string::npos) << loaded.error().message;
        expectNothingLeft();
    }
}

// A missing file of a repository that is not gated is an ordinary download error, not advice about tokens.
TEST_F(RepoConversionRoute, AMissingUngatedFileIsNotReportedAsGated)
{
    RepoConversion made = conversion();
    made.sources[0].path = "absent.bin";
    auto loaded = load(made);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message.find("gated"), std::string::npos) << loaded.error().message;
    expectNothingLeft();
}

TEST_F(RepoConversionRoute, RecoveryPurgesABrokenFolderAndConvertsAgainOnce)
{
    fs::create_directories(root / "kokoro/broken.mlmodelc");
    const RepoConversion made = conversion();
    auto loaded = DownloadUtils::loadModelsWithRecovery(Repo::kokoro, {"converted.txt"}, root.string(), mlrt::ComputeUnits::cpuOnly,
                                                        std::nullopt, &made);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "Model path is not a directory: converted.txt");
    EXPECT_FALSE(fs::exists(root / "kokoro/broken.mlmodelc"));
    EXPECT_EQ(hub.requestedFiles().size(), 1u);
}
