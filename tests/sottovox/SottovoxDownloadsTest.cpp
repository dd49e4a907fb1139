/*
 * Runs the download code against a fake hub and checks both what it returns and what lands on
 * disk. A test puts files on the shared hub, points the code at the hub's URL and a temporary base
 * folder, then looks at the result, the log and the requested paths. Failures differ by caller:
 * the support config falls back to a built-in table, while a variant download returns its error.
 */
#include "GeneratedTokenizer.h"
#include "HubTestSupport.h"
#include "LogCapture.h"

#include "sottovox/HubTokenizerDownload.h"
#include "sottovox/ModelUtilities.h"
#include "sottovox/Sottovox.h"
#include "sottovox/SottovoxDownloads.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sottovox;


namespace {

const std::string repo = "quorvaninc/sottovox-coreml";

// Matches a part of the message, so a case can give just the fixed beginning of an error whose
// ending varies.
bool logged(const LogCapture& log, const std::string& text)
{
    const auto messages = log.messages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.find(text) != std::string::npos; });
}

ModelSupportConfig fetchConfig(const HubTestFolders& folders, const std::string& endpoint,
                               const std::string& pattern = "config.json")
{
    return SottovoxDownloads::fetchModelSupportConfig(repo, folders.base.string(), std::nullopt, pattern, endpoint);
}

// Describes one device group with the single model x. The name decides whether the result is
// merged with the built-in table. Brace depth matters: nlohmann::json makes an object from a list
// of pairs that start with a string, and an array from other lists, so the extra braces around the
// device entry make device_support an array of one object.
nlohmann::json deviceFile(const std::string& name)
{
    return {{"name", name},
            {"version", "1.0"},
            {"device_support", {{{"identifiers", {"Mac14"}}, {"models", {{"default", "x"}, {"supported", {"x"}}}}}}}};
}

} // namespace

TEST(SupportConfigFetchTest, FetchedFileIsMergedWithTheBuiltInTable)
{
    FakeHub& hub = FakeHub::shared();
    hub.addFile(repo + "/config.json", deviceFile("sottovox-coreml").dump());
    HubTestFolders folders;
    const ModelSupportConfig config = fetchConfig(folders, hub.url());
    EXPECT_EQ(config.repoName, "sottovox-coreml");
    ASSERT_EQ(config.deviceSupports.size(), 6u);
    // The lookup for Mac14,2 finds the identifier Mac14. The file's default wins, and its model x
    // comes first in the supported list, followed by 22 models that can only come from the
    // built-in table.
    const ModelSupport mac = config.findModelSupport("Mac14,2");
    EXPECT_EQ(mac.defaultModel, "x");
    EXPECT_EQ(mac.supported.size(), 23u);
    EXPECT_EQ(mac.supported.front(), "x");
    EXPECT_EQ(config.deviceSupports[1].chips, "A12, A13, S9, S10");
    // A model the file offers to one device group is listed as disabled for a group that does not
    // support it.
    EXPECT_NE(std::find(config.deviceSupports[1].models.disabled.begin(), config.deviceSupports[1].models.disabled.end(), "x"),
              config.deviceSupports[1].models.disabled.end());
    EXPECT_TRUE(std::filesystem::is_regular_file(folders.base / "models" / repo / "config.json"));

    // Written out and read again, the merge does not grow the lists.
    auto again = ModelSupportConfig::fromJson(Json::parse(config.encode().dump()));
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().findModelSupport("Mac14,2"), mac);

    // A file of another repository name keeps only its own entry.
    hub.addFile(repo + "/config.json", deviceFile("other-models").dump());
    HubTestFolders otherFolders;
    const ModelSupportConfig other = fetchConfig(otherFolders, hub.url());
    EXPECT_EQ(other.deviceSupports.size(), 1u);
    // The single entry does not cover Mac15,1, so the lookup answers with a general default
    // instead of failing.
    EXPECT_EQ(other.findModelSupport("Mac15,1").defaultModel, "openai_whisper-base");
}

TEST(SupportConfigFetchTest, EveryFailureEndsInTheBuiltInTable)
{
    // A missing file counts as normal and is logged at info level, while a failed request or
    // unreadable content is logged as an error. The level here is the one the capture is opened
    // with.
    struct Case {
        const char* name;
        std::string file; // empty: no config file in the repository
        std::string endpoint;
        std::string expected;
        Logging::LogLevel level;
    };
    FakeHub& hub = FakeHub::shared();
    const std::string hubUrl = hub.url();
    const std::vector<Case> cases{
        {"missing", "", hubUrl, "No config files found matching \"config.json\" in " + repo + ", using fallback",
         Logging::LogLevel::info},
        {"unreachable", "", "http://127.0.0.1:1", "Fetch model support config failed with error: ", Logging::LogLevel::error},
        {"no device_support", R"({"name": "sottovox-coreml", "version": "1"})", hubUrl,
         "Fetch model support config failed with error: ", Logging::LogLevel::error},
        {"not JSON", "{", hubUrl, "Fetch model support config failed with error: ", Logging::LogLevel::error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hub is shared, so each pass starts over with its own files and request list.
        hub.reset();
        // Another file makes the missing case a repository that can be listed but has no match,
        // rather than an empty one.
        hub.addFile(repo + "/README.md", "models");
        if (!c.file.empty())
            hub.addFile(repo + "/config.json", c.file);
        HubTestFolders folders;
        // Must exist before the fetch, or the messages would be gone by the time they are checked.
        LogCapture log(c.level);
        const ModelSupportConfig config = fetchConfig(folders, c.endpoint);
        EXPECT_EQ(config.repoName, "sottovox-coreml-fallback");
        EXPECT_TRUE(logged(log, c.expected));
        const auto paths = hub.requestedPaths();
        // Files are fetched through paths containing /resolve/, and listings are not. A content
        // request must therefore appear exactly when a config file exists, even if its content
        // turns out to be unusable.
        const bool downloaded = std::any_of(paths.begin(), paths.end(),
                                            [](const std::string& path) { return path.find("/resolve/") != std::string::npos; });
        EXPECT_EQ(downloaded, !c.file.empty());
    }
}

// The second file is broken JSON, so reading it would end in the fallback name. The plain
// repository name proves that the first file was used. The star in the pattern also matches across
// the folder separator.
TEST(SupportConfigFetchTest, TwoMatchingFilesUseTheFirstListed)
{
    FakeHub& hub = FakeHub::shared();
    hub.addFile(repo + "/a/config.json", deviceFile("sottovox-coreml").dump());
    hub.addFile(repo + "/b/config.json", "{");
    HubTestFolders folders;
    LogCapture log(Logging::LogLevel::info);
    const ModelSupportConfig config = fetchConfig(folders, hub.url(), "*config.json");
    EXPECT_EQ(config.repoName, "sottovox-coreml");
    EXPECT_TRUE(logged(log, "Multiple config files found (2): [\"a/config.json\", \"b/config.json\"]. Using first matching file: a/config.json"));
}

// The variant is first matched as a folder ending, and if several match, the search is narrowed to
// openai folders. Here large-v3 matches two folders and narrowing leaves one. The slash at the
// pattern's end keeps openai_whisper-base from also taking the base.en folder.
TEST(VariantDownloadTest, ChoosesExactlyOneFolder)
{
    FakeHub& hub = FakeHub::shared();
    for (const char* folder : {"openai_whisper-large-v3", "distil-whisper_distil-large-v3", "openai_whisper-base",
                               "openai_whisper-base.en", "openai_whisper-small", "org_whisper-small", "other-small"}) {
        hub.addFile(repo + "/" + folder + "/MelSpectrogram.mlmodelc/coremldata.bin", std::string(50, 'm'));
        hub.addFile(repo + "/" + folder + "/AudioEncoder.mlmodelc/coremldata.bin", std::string(150, 'e'));
    }
    struct Case {
        std::string variant;
        std::string folder;       // empty: the download fails
        std::string message;      // the failure's message, or a debug line of the success
    };
    const std::vector<Case> cases{
        {"large-v3", "openai_whisper-large-v3", "Multiple models found matching \"*large-v3/*\""},
        {"openai_whisper-base", "openai_whisper-base", "Downloading model openai_whisper-base..."},
        {"medium", "", "No models found matching \"*openai*medium/*\" in " + repo + " (models)"},
        {"small", "", "Multiple models found matching \"*openai*small/*\" in " + repo + " (models)"},
    };
    // A second openai folder ending in small, so that narrowing still leaves two candidates and
    // the download must refuse to guess.
    hub.addFile(repo + "/openai_whisper-v2-small/MelSpectrogram.mlmodelc/coremldata.bin", "m");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        HubTestFolders folders;
        LogCapture log(Logging::LogLevel::debug);
        // Overwritten on each progress report, so after a successful download it holds the final
        // fraction, which must be exactly 1.
        double lastFraction = 0;
        auto folder = SottovoxDownloads::downloadModelVariant(c.variant, folders.base.string(), false, repo, std::nullopt,
                                                              hub.url(), [&](const HubProgress& progress) {
                                                                  lastFraction = progress.fractionCompleted();
                                                              });
        // The choice is made from the listing alone, so a refused variant must leave no files
        // behind.
        if (c.folder.empty()) {
            ASSERT_FALSE(folder);
            ASSERT_TRUE(folder.error().whisperError());
            EXPECT_EQ(folder.error().whisperError()->kind(), WhisperError::Kind::modelsUnavailable);
            EXPECT_EQ(folder.error().message(), c.message);
            EXPECT_TRUE(folders.files().empty());
            continue;
        }
        ASSERT_TRUE(folder) << folder.error().message();
        EXPECT_TRUE(logged(log, c.message));
        EXPECT_EQ(folder.value(), (folders.base / "models" / repo / c.folder).string());
        // Comparing the whole set also proves that nothing from the other matching folders was
        // downloaded.
        EXPECT_EQ(folders.files(), (std::set<std::string>{
                                       "base/models/" + repo + "/" + c.folder + "/AudioEncoder.mlmodelc/coremldata.bin",
                                       "base/models/" + repo + "/" + c.folder + "/MelSpectrogram.mlmodelc/coremldata.bin"}));
        EXPECT_DOUBLE_EQ(lastFraction, 1.0);
    }
}

// No fallback exists for a model, so the network error reaches the caller as a hub error and is
// not turned into a WhisperError.
TEST(VariantDownloadTest, UnreachableHubFailsWithTheClientsOwnError)
{
    HubTestFolders folders;
    auto folder = SottovoxDownloads::downloadModelVariant("base", folders.base.string(), false, repo, std::nullopt,
                                                          "http://127.0.0.1:1");
    ASSERT_FALSE(folder);
    ASSERT_TRUE(folder.error().hubError());
    EXPECT_EQ(folder.error().hubError()->kind(), HubError::Kind::network);
}

// The weights file is on the hub as well, and the file set below shows that preparing a tokenizer
// does not fetch it.
TEST(HubTokenizerTest, PublishedTokenizerLandsInTheRepositoryFolderUnderTheBase)
{
    FakeHub& hub = FakeHub::shared();
    const std::string source = GeneratedTokenizer::folder();
    hub.addFile("openai/whisper-tiny/tokenizer.json", readText(source + "/tokenizer.json"));
    hub.addFile("openai/whisper-tiny/tokenizer_config.json", readText(source + "/tokenizer_config.json"));
    hub.addFile("openai/whisper-tiny/model.safetensors", std::string(1000, 'w'));
    HubTestFolders folders;
    HubTokenizerDownload download(HubClient(folders.base.string(), std::nullopt, hub.url()));
    auto tokenizer = ModelUtilities::prepareTokenizer(ModelVariant::tiny, std::nullopt, {}, download);
    ASSERT_TRUE(tokenizer) << tokenizer.error().message();
    EXPECT_EQ(folders.files(), (std::set<std::string>{"base/models/openai/whisper-tiny/tokenizer.json",
                                                      "base/models/openai/whisper-tiny/tokenizer_config.json"}));

    // The second time it is read from there, without asking the hub.
    const size_t requests = hub.requests().size();
    ASSERT_TRUE(ModelUtilities::prepareTokenizer(ModelVariant::tiny, std::nullopt, {}, download));
    // An equal count rules out even a listing request, so a tokenizer already on disk can be used
    // offline.
    EXPECT_EQ(hub.requests().size(), requests);
}

// The engine asks the hub its endpoint variable names, so a mirror or a test hub serves it.
TEST(VariantDownloadTest, TheEngineAsksTheHubTheEndpointVariableNames)
{
    FakeHub& hub = FakeHub::shared();
    HubTestFolders folders;
    // Set before create, because the engine takes its endpoint from the environment, and removed
    // right after so that later tests in this process do not inherit it. The last argument
    // replaces a value that is already set.
    setenv(HubClient::endpointVariable, hub.url().c_str(), 1);
    SottovoxConfig config;
    config.model = "tiny";
    config.downloadBase = folders.base.string();
    auto engine = Sottovox::create(config);
    unsetenv(HubClient::endpointVariable);
    // Creation is expected to fail. What matters is that the requests reached this hub.
    EXPECT_FALSE(engine);
    const auto paths = hub.requestedPaths();
    ASSERT_FALSE(paths.empty());
    // Calling rfind with position 0 tests for a prefix: the first request must be to the model
    // API, before files are fetched.
    EXPECT_EQ(paths.front().rfind("/api/models/", 0), 0u) << paths.front();
}
