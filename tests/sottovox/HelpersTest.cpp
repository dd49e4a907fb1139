/*
 * Pins down the edge cases of small helpers: glob filtering, text and number clean-up, facts about
 * the machine, path resolution and the choice of model support for a device. The tests call the
 * helpers directly, mostly with literal input, and share no fixture. Two of them touch more than
 * their own data: the path test moves the working directory of the whole process, and the last one
 * captures the log to see that falling back to the default is reported.
 */
#include "LogCapture.h"
#include "sottovox/Extensions.h"
#include "sottovox/ModelSupportConfig.h"
#include "sottovox/PlatformInfo.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace sottovox;

TEST(Extensions, FilterByGlob)
{
    std::vector<std::string> files{"v_base/config.json", "v_tiny/config.json", "v_base/sub/model.bin"};
    // The star also matches slashes, so the file in the sub folder is found, and the result keeps
    // the order of the input.
    EXPECT_EQ(filterByGlob(files, "*base/*"), (std::vector<std::string>{"v_base/config.json", "v_base/sub/model.bin"}));
    EXPECT_TRUE(filterByGlob({}, "*").empty());
    EXPECT_EQ(filterByGlob(files, "v_tiny/config.json"), (std::vector<std::string>{"v_tiny/config.json"}));
}

TEST(Extensions, TextHelpers)
{
    struct Trim {
        const char* text;
        int count;
        const char* expected;
    };
    // The count is an upper limit: one of two slashes goes for 1, and none for 0.
    const Trim trims[] = {{"models/", 1, "models"}, {"models//", 1, "models/"}, {"", 1, ""}, {"models/", 0, "models/"}};
    for (const Trim& t : trims)
        EXPECT_EQ(trimTrailingCharacter(t.text, '/', t.count), t.expected) << t.text;
    EXPECT_EQ(trimTokenBrackets("<|en|>"), "en");
    EXPECT_EQ(trimTokenBrackets("<|>"), "");
    // Only the ends are trimmed, so the inner bracket stays.
    EXPECT_EQ(trimTokenBrackets("a<b>"), "a<b");

    struct Normal {
        const char* text;
        const char* expected;
    };
    // Punctuation is dropped without leaving a space, which joins the two words around the dash in
    // the second case. Runs of spaces shrink to one, and letters outside ASCII are lowered too.
    const Normal normals[] = {
        {"  Hello,  World - Again! ", "hello world again"},
        {"ÉCOLE—d'été…", "écoledété"},
        {"«Grüße», sagte er.", "grüße sagte er"},
        {"", ""},
    };
    for (const Normal& n : normals)
        EXPECT_EQ(normalizedText(n.text), n.expected) << n.text;

    EXPECT_NEAR(roundedToDecimalPlaces(2.345f, 2), 2.35f, 1e-6f);
    // A half is rounded away from zero: -2.5 becomes -3, not -2.
    EXPECT_EQ(roundedToDecimalPlaces(-2.5f, 0), -3.0f);
    std::vector<TranscriptionSegment> segments{{.start = 1.5f}, {.start = std::nanf("")}};
    EXPECT_TRUE(containsSegmentStart(segments, 1.5f));
    // NaN equals nothing, itself included, so it is not found although a segment holds it.
    EXPECT_FALSE(containsSegmentStart(segments, std::nanf("")));
}

TEST(Extensions, UnwrapResults)
{
    std::vector<Result<int, std::string>> results{1, std::string("failed"), 3};
    // A failure keeps its place as nullopt, so results still line up with their inputs by index.
    EXPECT_EQ(unwrapResults(results), (std::vector<std::optional<int>>{1, std::nullopt, 3}));
}

TEST(PlatformInfo, ReadsTheMachineOnce)
{
    EXPECT_FALSE(PlatformInfo::cpuThreadCount().empty());
    EXPECT_EQ(std::stoul(PlatformInfo::cpuThreadCount()), std::thread::hardware_concurrency());
    EXPECT_GE(std::stoul(PlatformInfo::cpuThreadCount()), std::stoul(PlatformInfo::cpuCoreCount()));
    // Equal addresses show that both calls return the same stored string.
    EXPECT_EQ(&PlatformInfo::hardwareModelIdentifier(), &PlatformInfo::hardwareModelIdentifier());
    const std::string cpuInfo = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel name\t: Test CPU @ 2.0GHz\n\n"
                                "processor\t: 1\nvendor_id\t: Other\n";
    // Both processor blocks have this key; the first one counts. A key that is absent gives an
    // empty string.
    EXPECT_EQ(PlatformInfo::cpuInfoValue(cpuInfo, "vendor_id"), "GenuineIntel");
    EXPECT_EQ(PlatformInfo::cpuInfoValue(cpuInfo, "model name"), "Test CPU @ 2.0GHz");
    EXPECT_EQ(PlatformInfo::cpuInfoValue(cpuInfo, "cpu MHz"), "");
}

TEST(PlatformInfo, ResolveAbsolutePath)
{
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path("/tmp");
    EXPECT_EQ(PlatformInfo::resolveAbsolutePath("models/base"), "/tmp/models/base");
    // The working directory belongs to the process, so later tests would resolve relative paths
    // under /tmp without this.
    std::filesystem::current_path(previous);
    EXPECT_EQ(PlatformInfo::resolveAbsolutePath("~/models"), std::string(std::getenv("HOME")) + "/models");
    EXPECT_EQ(PlatformInfo::resolveAbsolutePath("/opt/models"), "/opt/models");
    EXPECT_EQ(PlatformInfo::resolveAbsolutePath("~other/x").substr(0, 1), "/");
}

TEST(ModelSupportConfig, TheLongestIdentifierPrefixWins)
{
    ModelSupportConfig config;
    config.deviceSupports = {
        {"M1", {"Mac13", "MacBookPro18"}, {"base", {"tiny", "base"}, {}}},
        {"M2", {"Mac14,2", "Mac14"}, {"small", {"small"}, {}}},
        {"M2 Max", {"Mac14,12"}, {"large", {"large"}, {}}},
    };
    config.defaultSupport = {std::nullopt, {}, {"tiny", {"tiny"}, {}}};
    // This identifier starts with both "Mac14" and "Mac14,12", which belong to different entries;
    // the longer prefix wins although its entry comes last.
    EXPECT_EQ(config.findModelSupport("Mac14,12").defaultModel, "large");
    EXPECT_EQ(config.findModelSupport("Mac14,2").defaultModel, "small");
    EXPECT_EQ(config.findModelSupport("MacBookPro18,3").defaultModel, "base");
    // Must exist before the lookup below, whose message it captures. That lookup relies on the
    // machine running the test matching none of the prefixes above.
    LogCapture log(Logging::LogLevel::info);
    EXPECT_EQ(config.findModelSupport(PlatformInfo::hardwareModelIdentifier()).defaultModel, "tiny");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"No device support found for " +
                                                       PlatformInfo::hardwareModelIdentifier() + ", using default"});
}
