// Model download order, the description readers and warm-up failures.
#include "../FakeHub.h"
#include "../LogRecorder.h"
#include "../TinyModel.h"
#include "FakeKokoroModel.h"
#include "KokoroFolder.h"
#include "KokoroHubFiles.h"
#include "marlowave/tts/KokoroModelDescription.h"
#include "marlowave/tts/KokoroSources.h"
#include "marlowave/tts/TtsModels.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace marlowave;

TEST(TtsModels, LoadsVariantsInFileOrderAndWarmsEachDespiteFailures)
{
    using Set = std::optional<std::set<TtsVariant>>;
    EXPECT_EQ(TtsModels::variantsToLoad(std::nullopt), (std::vector<TtsVariant>{TtsVariant::fiveSecond, TtsVariant::fifteenSecond}));
    EXPECT_EQ(TtsModels::variantsToLoad(Set(std::set<TtsVariant>{})), TtsModels::variantsToLoad(std::nullopt));
    EXPECT_EQ(TtsModels::variantsToLoad(Set({TtsVariant::fiveSecond, TtsVariant::fifteenSecond})),
              (std::vector<TtsVariant>{TtsVariant::fifteenSecond, TtsVariant::fiveSecond}));

    const auto folder = freshKokoroFolder();
    FakeHub::shared();
    // Models of another family load but cannot take the warm-up inputs.
    writeText(folder / "kokoro_21_5s.mlmodelc/coremldata.bin", tinyModelBytes());
    writeText(folder / "kokoro_21_15s.mlmodelc/coremldata.bin", tinyModelBytes());
    LogRecorder log;
    const Result<TtsModels> models = TtsModels::download();
    ASSERT_TRUE(models) << models.error().message;
    EXPECT_EQ(models.value().availableVariants().size(), 2u);
    std::vector<std::string> completions;
    std::vector<std::string> warnings;
    for (const auto& record : log.records()) {
        if (record.category != "TtsModels")
            continue;
        if (record.message.starts_with("Warm-up completed for "))
            completions.push_back(record.message.substr(22, record.message.find(' ', 22) - 22));
        if (record.level == AppLogger::Level::warning)
            warnings.push_back(record.message.substr(0, record.message.find(':')));
    }
    EXPECT_EQ(completions, (std::vector<std::string>{"5s", "15s"}));
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, (std::vector<std::string>{"Warm-up prediction failed for variant 15s", "Warm-up prediction failed for variant 5s"}));

    const Result<TtsModels> only = TtsModels::download(std::set<TtsVariant>{TtsVariant::fifteenSecond});
    ASSERT_TRUE(only);
    EXPECT_EQ(only.value().availableVariants(), std::set<TtsVariant>{TtsVariant::fifteenSecond});
}

TEST(TtsModels, DescriptionReadersFallBackWhereTheModelIsSilent)
{
    auto script = std::make_shared<FakeKokoroScript>();
    EXPECT_EQ(KokoroModelDescription::inputTokenLength(fakeKokoroModel(script, 249, 128)), 249);
    EXPECT_EQ(KokoroModelDescription::referenceWidth(fakeKokoroModel(script, 249, 128)), 128);
    EXPECT_EQ(KokoroModelDescription::inputTokenLength(fakeKokoroModel(script, 0, 0)), 124);
    EXPECT_EQ(KokoroModelDescription::referenceWidth(fakeKokoroModel(script, 0, 0)), 256);

    mlrt::ModelDescription flat;
    flat.inputs.push_back({"input_ids", mlrt::ElementType::int32, {249}});
    flat.inputs.push_back({"ref_s", mlrt::ElementType::float32, {1, 0}});
    const mlrt::Model model = mlrt::Model::fromFamily(flat, std::make_unique<FakeKokoroFamily>(script));
    EXPECT_EQ(KokoroModelDescription::inputTokenLength(model), 124);
    EXPECT_EQ(KokoroModelDescription::referenceWidth(model), 256);
}

// A converted model that lost a weight: the failure names the weight, only that model's folder goes
// (not the other model, the voices, the vocabulary, the lexicon or the user's files), and the next
// load converts it again from the checkpoint.
TEST(TtsModels, AFailedLoadRemovesOnlyTheFailedModelAndNamesTheMissingWeight)
{
    const auto folder = freshKokoroFolder();
    const FakeHub& hub = FakeHub::shared();
    serveCheckpoint(hub);
    serveKokoroDictionaries(hub, {{"hello", "helo"}}, nlohmann::json::object());
    ASSERT_TRUE(TtsModels::download(std::set<TtsVariant>{TtsVariant::fiveSecond}));

    const auto data = folder / "kokoro_21_5s.mlmodelc/coremldata.bin";
    std::string bytes = readFile(data);
    const std::string weight = "bert.embeddings.word_embeddings.weight";
    const std::size_t at = bytes.find(weight);
    ASSERT_NE(at, std::string::npos);
    bytes[at + weight.size() - 1] = 'X';
    writeText(data, bytes);
    writeText(folder / "notes.txt", "mine");
    writeText(folder / "voices/mine.json", "{}");
    const auto kept = {"notes.txt", "voices/mine.json", "voices/af_heart.json", "vocab_index.json", "us_lexicon_cache.json",
                       "kokoro_21_15s.mlmodelc/coremldata.bin"};
    const auto otherModelTime = std::filesystem::last_write_time(folder / "kokoro_21_15s.mlmodelc/coremldata.bin");

    FakeHub::shared();  // the hub is gone: converting again fails too
    const Result<TtsModels> failed = TtsModels::download(std::set<TtsVariant>{TtsVariant::fiveSecond});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message.rfind("The Kokoro model has no weight " + weight, 0), 0u) << failed.error().message;
    for (const char* file : kept)
        EXPECT_TRUE(std::filesystem::exists(folder / file)) << file;
    EXPECT_FALSE(std::filesystem::exists(folder / "kokoro_21_5s.mlmodelc"));

    serveCheckpoint(hub);
    serveKokoroDictionaries(hub, {{"hello", "helo"}}, nlohmann::json::object());
    const Result<TtsModels> again = TtsModels::download();
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again.value().availableVariants().size(), 2u);
    EXPECT_EQ(std::filesystem::last_write_time(folder / "kokoro_21_15s.mlmodelc/coremldata.bin"), otherModelTime);
    EXPECT_EQ(readFile(folder / "notes.txt"), "mine");
}

// A converted folder on a disk this user cannot write to is only read: no lock file can be made there.
// The tests run as root, whom permissions do not stop, so a folder stands where the lock file would go.
TEST(TtsModels, ACompleteFolderLoadsWhereNoLockCanBeMade)
{
    const auto folder = freshKokoroFolder();
    FakeHub::shared();
    writeText(folder / "kokoro_21_5s.mlmodelc/coremldata.bin", tinyModelBytes());
    writeText(folder / "kokoro_21_15s.mlmodelc/coremldata.bin", tinyModelBytes());
    const auto lock = folder.parent_path() / ".kokoro.lock";
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    const Result<TtsModels> models = TtsModels::download();
    std::filesystem::remove(lock);
    ASSERT_TRUE(models) << models.error().message;
    EXPECT_EQ(models.value().availableVariants().size(), 2u);

    // Where the folder is incomplete, the lock is needed to convert, and its failure is what is said.
    std::filesystem::remove_all(folder / "kokoro_21_15s.mlmodelc");
    std::filesystem::create_directory(lock);
    const Result<TtsModels> incomplete = TtsModels::download();
    std::filesystem::remove(lock);
    ASSERT_FALSE(incomplete);
    EXPECT_EQ(incomplete.error().message.rfind("Could not open the lock file " + lock.string(), 0), 0u) << incomplete.error().message;
}

// A checkpoint the hub refuses, or one that fails its pin, cannot be mended by fetching it again: the
// load fails at once naming the file, after one request for it.
TEST(TtsModels, ARefusedCheckpointFailsAtOnceNamingIt)
{
    freshKokoroFolder();
    const FakeHub& hub = FakeHub::shared();
    serveCheckpoint(hub);
    serveKokoroDictionaries(hub, {{"hello", "helo"}}, nlohmann::json::object());
    const std::string checkpoint = "/" + kokoroCheckpointRepo + "resolve/" + KokoroSources::revision + "/kokoro-v1_0.pth";
    hub.setRules({{"statuses", {{checkpoint, {403, 403, 403, 403, 403, 403, 403, 403}}}}});

    const Result<TtsModels> refused = TtsModels::download(std::set<TtsVariant>{TtsVariant::fiveSecond});

    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("kokoro-v1_0.pth"), std::string::npos) << refused.error().message;
    const std::vector<std::string> paths = hub.requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), checkpoint), 1);
}
