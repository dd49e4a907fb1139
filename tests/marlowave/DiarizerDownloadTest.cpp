/*
 * Takes the diariser's models from published checkpoints to loaded models, with fake hubs serving
 * small networks that a Python script writes once for the suite. Each test starts from an empty
 * model folder and a reset hub, loads or adds models, and then checks the files left on disk and
 * the requests the hub recorded. The failure tests set rules on the hub to refuse files or list
 * wrong digests. They check that the error names its cause, that models already present survive
 * and that nothing is fetched needlessly.
 */
#include "FakeHub.h"
#include "ScopedEnvironment.h"

#include "marlowave/DiarizerSources.h"
#include "marlowave/DownloadUtils.h"
#include "marlowave/ModelNames.h"
#include "marlowave/offline/OfflineDiarizerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; it is passed on so that the Python child gets the
// same environment as the test.
extern char** environ;

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// Checkpoints of small random networks in the published layouts, written once by Debian's torch.
class DiarizerDownload : public ::testing::Test {
protected:
    // Runs once before the suite's first test, because generating the networks starts a separate
    // Python process. It only records whether that worked; SetUp turns a failure into a failed
    // test.
    static void SetUpTestSuite()
    {
        // The process id keeps test processes running side by side out of each other's folders.
        checkpoints = new fs::path(fs::temp_directory_path() / ("diarizer-checkpoints-" + std::to_string(getpid())));
        fs::create_directories(*checkpoints);
        // The argument array takes pointers to mutable characters, so the strings are named locals
        // that outlive the spawn call.
        std::string python = "/usr/bin/python3";
        std::string script = DIARISATION_REFERENCE_SCRIPT;
        std::string folder = checkpoints->string();
        char* argv[] = {python.data(), script.data(), folder.data(), nullptr};
        pid_t child = 0;
        int status = 0;
        // The order matters: the child is waited for only if it was started, and its exit code is
        // read only if it ended normally. Any other outcome leaves the flag false.
        made = posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) == 0 && waitpid(child, &status, 0) == child &&
               WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(*checkpoints);
        delete checkpoints;
    }

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without checkpoints.
        ASSERT_TRUE(made) << "the reference script failed";
        // The hub is shared between tests, so it is reset first and the checkpoints are added
        // afterwards.
        hub.reset();
        serveCheckpoints(hub);
        fs::create_directories(root);
    }

    // Takes the server as a parameter because some tests use the https hub, which needs the same
    // files.
    static void serveCheckpoints(const FakeHub& server)
    {
        // Maps the names the script writes to the repository paths the downloader asks for. The
        // files come from three separate repositories, so access to each can be refused on its
        // own.
        const std::map<std::string, std::string> published{
            {"segmentation.bin", "pyannote/segmentation-3.0/pytorch_model.bin"},
            {"embedding.bin", "pyannote/wespeaker-voxceleb-resnet34-LM/pytorch_model.bin"},
            {"xvec_transform.npz", "pyannote/speaker-diarization-community-1/plda/xvec_transform.npz"},
            {"plda.npz", "pyannote/speaker-diarization-community-1/plda/plda.npz"}};
        for (const auto& [local, repoPath] : published) {
            std::ifstream in(*checkpoints / local, std::ios::binary);
            server.addFile(repoPath, std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
    // Removing the models makes the next test download and convert them again instead of finding
    // these.
    void TearDown() override { fs::remove_all(root); }

    static std::vector<std::string> names(const std::set<std::string>& set) { return {set.begin(), set.end()}; }

    // A pointer because it is shared by the whole suite: created before the first test and deleted
    // after the last.
    static inline fs::path* checkpoints = nullptr;
    static inline bool made = false;
    FakeHub& hub = FakeHub::shared();
    fs::path root = fs::path(std::getenv("HOME")) / "Models";
};

TEST_F(DiarizerDownload, BothDiarisersModelsAreFetchedConvertedAndLoaded)
{
    auto online = DownloadUtils::loadModels(Repo::diarizer, names(ModelNames::Diarizer::requiredModels()), root.string(),
                                            mlrt::ComputeUnits::all);
    ASSERT_TRUE(online) << online.error().message;
    EXPECT_EQ(online->size(), 2u);
    // Uses the same folder as the online load, so it can build on what is already there.
    auto offline = DownloadUtils::loadModels(Repo::diarizer, names(ModelNames::OfflineDiarizer::requiredModels()),
                                             root.string(), mlrt::ComputeUnits::all, "offline");
    ASSERT_TRUE(offline) << offline.error().message;
    EXPECT_EQ(offline->size(), 4u);
    const fs::path repository = root / "speaker-diarization-coreml";
    EXPECT_TRUE(fs::exists(repository / "plda-parameters.json"));
    // The folder for the fetched checkpoints must be gone once the models are made from them.
    EXPECT_FALSE(fs::exists(repository / ".sources"));
    // The count covers both loads together: with as many requests as there are sources, the second
    // load has not fetched the shared checkpoints again.
    EXPECT_EQ(hub.requestedFiles().size(), DiarizerSources::sources().size());
}

// The token is for the hub's https address only: over the plain loopback address it is never sent.
TEST_F(DiarizerDownload, ATokenIsNotSentOverPlainHttp)
{
    ScopedEnvironment token({{"HF_TOKEN", "secret-token"}});
    // An empty status means success, so the requests checked next belong to a complete download.
    ASSERT_EQ(DownloadUtils::downloadRepo(Repo::diarizer, root.string(), std::nullopt), std::nullopt);
    // Looks at every recorded request, not just those for files, since a token could also leak
    // through a listing call.
    for (const nlohmann::json& request : hub.requests())
        EXPECT_FALSE(request["headers"].contains("Authorization")) << request.dump();
}

TEST_F(DiarizerDownload, AGatedCheckpointRefusedNamesItsPageAndTheSettingAndLeavesNothing)
{
    struct Case {
        const char* name;
        bool secure;
        std::optional<std::string> token;
        int status;
        const char* advice;
    };
    const std::string segmentation = "/pyannote/segmentation-3.0/resolve/main/pytorch_model.bin";
    // The advice has to fit the cause. Without a token the user is told where to enter one; with a
    // token withheld over plain http that would mislead, so the message says it was not sent; a
    // 403 over https points to the token's account.
    for (const Case& c : {Case{"no token", false, std::nullopt, 401, "enter the account's token in Settings > Speakers > Model Hub Token"},
                          Case{"a token a plain-http mirror never gets", false, "secret-token", 401,
                               "No token was sent: a token goes only over https to the model hub's own address"},
                          Case{"conditions not accepted", true, "secret-token", 403, "with the token's account"}}) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment token({{"HF_TOKEN", c.token}});
        const FakeHub& server = c.secure ? FakeHub::secure() : FakeHub::shared();
        serveCheckpoints(server);
        server.setRules({{"statuses", {{segmentation, {c.status}}}}, {"generation", c.status}});
        auto models = DownloadUtils::loadModels(Repo::diarizer, names(ModelNames::Diarizer::requiredModels()), root.string(),
                                                mlrt::ComputeUnits::all);
        ASSERT_FALSE(models);
        const std::string& message = models.error().message;
        // The space after the address makes the match end at the repository page, so a longer
        // address of a file below it would not pass.
        EXPECT_NE(message.find(server.url() + "/pyannote/segmentation-3.0 "), std::string::npos) << message;
        EXPECT_NE(message.find(c.advice), std::string::npos) << message;
        // Neither the finished folder nor the hidden one used during the download may remain, or a
        // later load could take a partial set for a complete one.
        EXPECT_FALSE(fs::exists(root / "speaker-diarization-coreml"));
        EXPECT_FALSE(fs::exists(root / ".speaker-diarization-coreml.download"));
    }
}

// The PLDA files serve only the offline diariser: refused, they stop neither the online models nor what
// is already there, and once granted they are added without fetching the rest again.
TEST_F(DiarizerDownload, RefusedPldaFilesStopOnlyTheOfflineSet)
{
    // With the variable unset, the token can come only from the callback installed next, as it
    // does when the user enters it in Settings.
    ScopedEnvironment token({{"HF_TOKEN", std::nullopt}});
    DownloadUtils::setAccessTokenSource([] { return std::optional<std::string>("settings-token"); });
    const std::string plda = "/pyannote/speaker-diarization-community-1/resolve/main/plda/";
    // Both PLDA files answer 403 while the two checkpoints have no rule and are served as usual.
    hub.setRules({{"statuses", {{plda + "plda.npz", {403, 403, 403, 403, 403, 403, 403, 403}}, {plda + "xvec_transform.npz", {403, 403, 403, 403, 403, 403, 403, 403}}}},
                  {"generation", 1}});
    auto online = DownloadUtils::loadModels(Repo::diarizer, names(ModelNames::Diarizer::requiredModels()), root.string(),
                                            mlrt::ComputeUnits::all);
    ASSERT_TRUE(online) << online.error().message;
    EXPECT_EQ(hub.requestedFiles().size(), 2u) << "only the segmentation and embedding checkpoints";

    const Status refused = DiarizerSources::addOfflineModels(root.string());
    // A status holds an error when it is set, so a true value here means the call failed as
    // intended.
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->message.find(hub.url() + "/pyannote/speaker-diarization-community-1 "), std::string::npos)
        << refused->message;
    EXPECT_NE(refused->message.find("No token was sent"), std::string::npos) << "the token from Settings never goes over plain http";
    const fs::path repository = root / "speaker-diarization-coreml";
    EXPECT_TRUE(fs::exists(repository / "pyannote_segmentation.mlmodelc" / "coremldata.bin"));
    EXPECT_FALSE(fs::exists(repository / "plda-parameters.json"));
    // The offline models are prepared in a hidden folder of their own, which a refusal must also
    // clear away.
    EXPECT_FALSE(fs::exists(root / ".speaker-diarization-coreml.offline"));

    // These rules replace the earlier ones and hold no statuses, so the PLDA files are now
    // granted.
    hub.setRules({{"generation", 2}});
    // The hub's list keeps growing, so later requests are counted as the difference from this
    // size.
    const size_t before = hub.requestedFiles().size();
    ASSERT_EQ(DiarizerSources::addOfflineModels(root.string()), std::nullopt);
    auto offline = DownloadUtils::loadModels(Repo::diarizer, names(ModelNames::OfflineDiarizer::requiredModels()),
                                             root.string(), mlrt::ComputeUnits::all, "offline");
    ASSERT_TRUE(offline) << offline.error().message;
    EXPECT_EQ(hub.requestedFiles().size() - before, 2u) << "only the two PLDA files";
    EXPECT_TRUE(fs::exists(repository / "plda-parameters.json"));
    // The token source belongs to the process, not to the fixture, so it is cleared for the tests
    // that follow.
    DownloadUtils::setAccessTokenSource({});
}

// A refused PLDA file cannot be mended by fetching everything again: the offline load fails at once,
// naming the file, and the online models stay as they are.
TEST_F(DiarizerDownload, ARefusedPldaFileFailsTheOfflineLoadAtOnceAndKeepsTheOnlineModels)
{
    auto online = DownloadUtils::loadModels(Repo::diarizer, names(ModelNames::Diarizer::requiredModels()), root.string(),
                                            mlrt::ComputeUnits::all);
    ASSERT_TRUE(online) << online.error().message;
    const std::string plda = "/pyannote/speaker-diarization-community-1/resolve/main/plda/";
    hub.setRules({{"statuses", {{plda + "xvec_transform.npz", {403, 403, 403, 403}}, {plda + "plda.npz", {403, 403, 403, 403}}}}});
    const size_t before = hub.requestedFiles().size();

    // This variant can purge the folder and fetch everything again when a load fails. Here that
    // would cost the online models and add requests, which the checks below would show.
    auto offline = DownloadUtils::loadModelsWithRecovery(Repo::diarizer, names(ModelNames::OfflineDiarizer::requiredModels()),
                                                         root.string(), mlrt::ComputeUnits::all, "offline");

    ASSERT_FALSE(offline);
    EXPECT_NE(offline.error().message.find("plda/xvec_transform.npz"), std::string::npos) << offline.error().message;
    // One request means no retry, and also that plda.npz is not asked for once the first PLDA file
    // is refused.
    EXPECT_EQ(hub.requestedFiles().size() - before, 1u) << "only the refused file, once";
    EXPECT_TRUE(fs::exists(root / "speaker-diarization-coreml" / "pyannote_segmentation.mlmodelc" / "coremldata.bin"));
}

// A file the hub refuses, or one that differs from its listed digest, comes back the same however often
// it is fetched: the offline preparation fails at once naming it, fetches it once and deletes nothing.
TEST_F(DiarizerDownload, AFinalFailureStopsTheOfflinePreparationAtOnceAndKeepsWhatIsThere)
{
    // Files are spelled in two ways: status rules and recorded requests use the request path with
    // resolve/main, while digest and lfs rules use the repository path.
    const std::string plda = "/pyannote/speaker-diarization-community-1/resolve/main/plda/xvec_transform.npz";
    const std::string segmentation = "/pyannote/segmentation-3.0/resolve/main/pytorch_model.bin";
    const std::string segmentationFile = "pyannote/segmentation-3.0/pytorch_model.bin";
    struct Case {
        const char* name;
        bool onlineFirst;
        nlohmann::json rules;
        const char* message;
        std::string fetchedOnce;
    };
    // The false digests have the right length for their kind, 40 hex digits for a Git blob hash
    // and 64 for the SHA-256 of an LFS file, so they fail by comparison and not by form.
    const Case cases[] = {
        {"PLDA file refused after the online models", true, {{"statuses", {{plda, {403, 403, 403, 403}}}}},
         "(plda/xvec_transform.npz) is gated", plda},
        {"PLDA file against another listed digest", true, {{"digests", {{"pyannote/speaker-diarization-community-1/plda/xvec_transform.npz", std::string(40, 'e')}}}},
         "Git blob hash mismatch for plda/xvec_transform.npz", plda},
        {"checkpoint against another lfs.oid", false,
         {{"lfs", {segmentationFile}}, {"digests", {{segmentationFile, std::string(64, 'e')}}}},
         "Checksum mismatch for pytorch_model.bin", segmentation},
    };
    const FakeHub& server = FakeHub::secure();
    const fs::path repository = root / "speaker-diarization-coreml";
    int generation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folder and server are both cleared for each case; models left by the previous one would
        // be reused and change the request counts.
        fs::remove_all(root);
        server.reset();
        serveCheckpoints(server);
        // The online models are loaded before the rules are set, so that only the offline
        // preparation meets the failure.
        if (c.onlineFirst) {
            ASSERT_TRUE(DownloadUtils::loadModels(Repo::diarizer, names(ModelNames::Diarizer::requiredModels()), root.string(),
                                                  mlrt::ComputeUnits::all));
        }
        const fs::path onlineModel = repository / "pyannote_segmentation.mlmodelc" / "coremldata.bin";
        // In the last case the model does not exist, and with an error code the time lookup
        // reports that instead of throwing.
        std::error_code error;
        const auto written = fs::last_write_time(onlineModel, error);
        nlohmann::json rules = c.rules;
        rules["generation"] = ++generation;
        server.setRules(rules);
        const size_t before = server.requestedFiles().size();

        OfflineDiarizerManager manager;
        const OfflineStatus failed = manager.prepareModels(root.string());

        ASSERT_TRUE(failed);
        EXPECT_NE(failed->description().find(c.message), std::string::npos) << failed->description();
        const std::vector<std::string> files = server.requestedFiles();
        // Counts only the requests made since the rules were set; a retry would make it 2.
        EXPECT_EQ(std::count(files.begin() + static_cast<std::ptrdiff_t>(before), files.end(), c.fetchedOnce), 1);
        if (c.onlineFirst) {
            EXPECT_EQ(files.size() - before, 1u) << "only the failing file";
            // An unchanged write time shows that the model was not deleted and made again, which
            // its presence alone would not prove.
            EXPECT_EQ(fs::last_write_time(onlineModel, error), written);
            EXPECT_FALSE(error) << "the online models stay";
        } else {
            // Nothing was there before this case, so the failed attempt must not leave a folder
            // behind.
            EXPECT_FALSE(fs::exists(repository));
        }
    }
}

TEST_F(DiarizerDownload, ABrokenLocalCopyIsPurgedAndMadeAgain)
{
    const fs::path model = root / "speaker-diarization-coreml" / "pyannote_segmentation.mlmodelc";
    fs::create_directories(model);
    // The expected file name is present, so a check for existence would accept this copy; the
    // fault appears only on loading.
    std::ofstream(model / "coremldata.bin") << "not a model";
    auto models = DownloadUtils::loadModelsWithRecovery(Repo::diarizer, names(ModelNames::Diarizer::requiredModels()),
                                                        root.string(), mlrt::ComputeUnits::all);
    ASSERT_TRUE(models) << models.error().message;
    // The planted text is 11 bytes long, so a size above 1000 shows that the file was replaced by
    // a converted model.
    EXPECT_GT(fs::file_size(model / "coremldata.bin"), 1000u);
}

}
