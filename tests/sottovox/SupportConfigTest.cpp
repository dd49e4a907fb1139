/*
 * Checks which models a device identifier is given, how a fetched JSON file combines with the
 * built-in table, and how model recommendations come out without network access. Expectations come
 * either from the built-in table itself or from one-group files made by file(). The repository
 * name in such a file decides its path: "sottovox-coreml" is merged with the built-in table, while
 * "someone-else" is used alone.
 */
#include "sottovox/ModelSupportConfig.h"
#include "sottovox/PlatformInfo.h"
#include "sottovox/Sottovox.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sottovox;

namespace {

// The arguments are spliced into the JSON text unescaped, so they must hold no quotes or
// backslashes. Model "x" is not in the built-in table, which makes it easy to follow through a
// merge.
Json file(const std::string& name, const std::string& identifier)
{
    return Json::parse(R"({"name": ")" + name + R"(", "version": "1",
        "device_support": [{"identifiers": [")" + identifier + R"("], "models": {"default": "x", "supported": ["x"]}}]})");
}

} // namespace

TEST(SupportConfig, DevicesTakeTheLongestMatchingIdentifier)
{
    const ModelSupportConfig& table = ModelSupportConfig::fallback();
    struct Case {
        const char* device;
        const char* defaultModel;
    } cases[] = {
        {"iPad13,10", "openai_whisper-large-v3-v20240930_626MB"}, // "iPad13,10" beats "iPad13,1"
        {"iPad13,18", "openai_whisper-base"},
        {"iPad16,3", "openai_whisper-large-v3-v20240930"},
        {"iPad16,1", "openai_whisper-base"},
        {"Mac13,2", "openai_whisper-large-v3-v20240930_626MB"},
        {"MacBookPro16,1", "openai_whisper-base"},
        {"", "openai_whisper-base"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.findModelSupport(c.device).defaultModel, c.defaultModel) << c.device;
    // No group names this device, so all 22 known models are open to it. "Mac13,2" gets 13, which
    // fits a group with 9 disabled models: 22 - 9 = 13.
    EXPECT_EQ(table.findModelSupport("MacBookPro16,1").supported.size(), 22u);
    EXPECT_EQ(table.findModelSupport("Mac13,2").supported.size(), 13u);
}

TEST(SupportConfig, BuiltInTableKnowsEveryFolderOnce)
{
    const ModelSupportConfig& table = ModelSupportConfig::fallback();
    EXPECT_EQ(table.repoName, "sottovox-coreml-fallback");
    ASSERT_EQ(table.knownModels.size(), 22u);
    EXPECT_EQ(table.knownModels.front(), "openai_whisper-base");
    EXPECT_EQ(table.knownModels.back(), "openai_whisper-large-v3-v20240930_turbo");
    std::vector<std::size_t> disabled;
    for (const DeviceSupport& group : table.deviceSupports)
        disabled.push_back(group.models.disabled.size());
    // Comparing whole vectors fixes the number of groups and their order as well as the counts.
    // The zero is the group that rules out no known model.
    EXPECT_EQ(disabled, (std::vector<std::size_t>{18, 8, 9, 0, 16, 8}));
}

TEST(SupportConfig, AFetchedFileOfTheRepositoryIsMergedWithTheBuiltInTable)
{
    auto merged = ModelSupportConfig::fromJson(file("sottovox-coreml", "Mac14"));
    ASSERT_TRUE(merged);
    const ModelSupportConfig& config = merged.value();
    ASSERT_EQ(config.deviceSupports.size(), 6u);
    EXPECT_EQ(config.deviceSupports[0].models.defaultModel, "x");
    // The fetched model comes first, followed by the 22 built-in ones: 1 + 22 = 23.
    EXPECT_EQ(config.deviceSupports[0].models.supported.size(), 23u);
    EXPECT_EQ(config.deviceSupports[0].models.supported.front(), "x");
    EXPECT_EQ(config.deviceSupports[1].chips, "A12, A13, S9, S10"); // built-in group 4 not added again
    // Group 0 is left out because it supports "x"; the others do not list it, so the merge must
    // add it to their disabled models.
    for (std::size_t i = 1; i < config.deviceSupports.size(); ++i) {
        const auto& off = config.deviceSupports[i].models.disabled;
        EXPECT_NE(std::find(off.begin(), off.end(), "x"), off.end()) << i;
    }

    // Coding it again repeats the merge without growing the lists.
    auto again = ModelSupportConfig::fromJson(config.encode());
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().deviceSupports[0].models.supported, config.deviceSupports[0].models.supported);
    // The encoded text carries no disabled lists, so decoding has to work them out again.
    EXPECT_FALSE(config.encode().dump().find("disabled") != std::string::npos);
}

TEST(SupportConfig, AFileOfAnotherRepositoryStandsAlone)
{
    auto alone = ModelSupportConfig::fromJson(file("someone-else", "Mac14"));
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone.value().deviceSupports.size(), 1u);
    // "Mac14" is no prefix of "Mac15,1", so the answer is a default that the file itself does not
    // contain.
    EXPECT_EQ(alone.value().findModelSupport("Mac15,1").defaultModel, "openai_whisper-base");
    EXPECT_EQ(alone.value().findModelSupport("Mac14,2").defaultModel, "x");
}

TEST(SupportConfig, MalformedFilesFailToDecode)
{
    // One defect per text, in order: no name, a group without models, a numeric version,
    // identifiers given as a string, and an array at the top level.
    for (const char* text : {R"({"version": "1", "device_support": []})",
                             R"({"name": "n", "version": "1", "device_support": [{"identifiers": ["a"]}]})",
                             R"({"name": "n", "version": 1, "device_support": []})",
                             R"({"name": "n", "version": "1", "device_support": [{"identifiers": "a", "models": {"default": "x", "supported": []}}]})",
                             R"([])"})
        EXPECT_FALSE(ModelSupportConfig::fromJson(Json::parse(text))) << text;
}

TEST(SupportConfig, RecommendationsOnThisMachineUseTheDefaultGroup)
{
    EXPECT_EQ(Sottovox::localModelSupport().defaultModel, "openai_whisper-base"); // Linux names match no group
    const ModelRepositoryAccess access = ModelRepositoryAccess::offline(std::nullopt);
    // "openai_whisper-tiny.en" matches both patterns but is listed once. An empty pattern list
    // selects nothing, rather than everything.
    const auto both = Sottovox::remoteAvailableModels(access, "r", {"*tiny*", "*tiny.en"}, {}, {}, "config.json", "e");
    EXPECT_EQ(both, (std::vector<std::string>{"openai_whisper-tiny", "openai_whisper-tiny.en"}));
    EXPECT_TRUE(Sottovox::remoteAvailableModels(access, "r", {}, {}, {}, "config.json", "e").empty());
}
