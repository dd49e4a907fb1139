#include "ChildProcess.h"
#include "HubTestSupport.h"

#include "../marlowave/ScopedEnvironment.h"
#include "sottovox/Sottovox.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string whisperCpp = "ggerganov/whisper.cpp";

// The whisper.cpp repository as the hub lists it: model files stored in LFS and a README, no support file.
void publishWhisperCppFiles(const FakeHub& hub)
{
    hub.reset();
    nlohmann::json lfs = nlohmann::json::array();
    for (const char* name : {"ggml-tiny.bin", "ggml-tiny.en.bin", "ggml-base.bin"}) {
        hub.addFile(whisperCpp + "/" + name, std::string(4096, 'w'));
        lfs.push_back(whisperCpp + "/" + name);
    }
    hub.addFile(whisperCpp + "/README.md", "# whisper.cpp models");
    hub.setRules({{"lfs", lfs}});
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The tool prints the package's own recommendation for this machine, with no model and no network.
TEST(RecommendTool, PrintsTheRecommendedAndSupportedModelsOfThisMachine)
{
    const sottovox::ModelSupport support = sottovox::Sottovox::localModelSupport();
    ASSERT_FALSE(support.defaultModel.empty());
    const auto run = ChildProcess::run({SOTTOVOX_CLI, "--recommend"});
    EXPECT_EQ(run.status, 0);
    std::string supported;
    for (const std::string& name : support.supported)
        supported += (supported.empty() ? "" : ", ") + name;
    EXPECT_NE(run.output.find("Recommended: " + support.defaultModel + "\nSupported: " + supported + "\nNot supported: "),
              std::string::npos)
        << run.output;
}

} // namespace

namespace {

// Asked of the hub, the recommendations come from the whisper.cpp repository's support file; that
// repository holds model files only, so the built-in table answers and the tool says why.
TEST(RecommendTool, AsksTheWhisperCppRepositoryOnTheHub)
{
    const FakeHub& hub = FakeHub::shared();
    publishWhisperCppFiles(hub);
    HubTestFolders folders;
    const ScopedEnvironment environment{{"SOTTOVOX_HUB_ENDPOINT", hub.url()}, {"XDG_CACHE_HOME", folders.base.string()}};
    const sottovox::ModelSupport builtIn = sottovox::Sottovox::localModelSupport();

    const auto run = ChildProcess::run({SOTTOVOX_CLI, "--recommend", "--hub"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "Configuration: sottovox-coreml-fallback 0.4 (built in)\nRecommended: " + builtIn.defaultModel))
        << run.output;
    EXPECT_TRUE(contains(run.output, "No config files found matching \"config.json\" in " + whisperCpp + ", using fallback"))
        << run.output;
    const auto paths = hub.requestedPaths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/api/models/" + whisperCpp + "/tree/main"), paths.end());

    const auto available = ChildProcess::run({SOTTOVOX_CLI, "--available", "*tiny*", "*tiny.en"});
    EXPECT_EQ(available.status, 0) << available.output;
    EXPECT_TRUE(contains(available.output, "openai_whisper-tiny\nopenai_whisper-tiny.en\n")) << available.output;
    EXPECT_FALSE(contains(available.output, "openai_whisper-base")) << available.output;

    // A mirror that does publish a support file is read and its own table used.
    hub.addFile(whisperCpp + "/config.json",
                R"({"name": "mirror-models", "version": "2", "device_support": [{"identifiers": ["Mac14"],
                    "models": {"default": "openai_whisper-small", "supported": ["openai_whisper-small"]}}]})");
    const auto mirrored = ChildProcess::run({SOTTOVOX_CLI, "--recommend", "--hub"});
    EXPECT_TRUE(contains(mirrored.output, "Configuration: mirror-models 2 (from " + whisperCpp +
                                              ")\nRecommended: openai_whisper-base\nSupported: openai_whisper-small\n"))
        << mirrored.output;
}

TEST(RecommendTool, AnUnreachableHubLeavesTheBuiltInTableAndSaysWhy)
{
    HubTestFolders folders;
    const ScopedEnvironment environment{{"SOTTOVOX_HUB_ENDPOINT", "http://127.0.0.1:1"}, {"XDG_CACHE_HOME", folders.base.string()}};
    const auto run = ChildProcess::run({SOTTOVOX_CLI, "--recommend", "--hub"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "Configuration: sottovox-coreml-fallback 0.4 (built in)")) << run.output;
    EXPECT_TRUE(contains(run.output, "Fetch model support config failed with error: ")) << run.output;
    EXPECT_EQ(ChildProcess::run({SOTTOVOX_CLI, "--available"}).status, 2);
}

} // namespace
