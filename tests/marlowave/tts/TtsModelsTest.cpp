// Model download order, the description readers and warm-up failures.
#include "../FakeHub.h"
#include "../LogRecorder.h"
#include "../TinyModel.h"
#include "FakeKokoroModel.h"
#include "KokoroFolder.h"
#include "marlowave/tts/KokoroModelDescription.h"
#include "marlowave/tts/TtsModels.h"

#include <gtest/gtest.h>

using namespace marlowave;

TEST(TtsModels, LoadsVariantsInFileOrderAndWarmsEachDespiteFailures)
{
    using Set = std::optional<std::set<TtsVariant>>;
    EXPECT_EQ(TtsModels::variantsToLoad(std::nullopt), (std::vector<TtsVariant>{TtsVariant::fiveSecond, TtsVariant::fifteenSecond}));
    EXPECT_EQ(TtsModels::variantsToLoad(Set(std::set<TtsVariant>{})), TtsModels::variantsToLoad(std::nullopt));
    EXPECT_EQ(TtsModels::variantsToLoad(Set({TtsVariant::fiveSecond, TtsVariant::fifteenSecond})),
              (std::vector<TtsVariant>{TtsVariant::fifteenSecond, TtsVariant::fiveSecond}));

    std::filesystem::remove_all(freshKokoroFolder());
    const FakeHub& hub = FakeHub::shared();
    // Models of another family load but cannot take the warm-up inputs.
    hub.addModel("Kestrelin/kokoro-82m-coreml", "kokoro_21_5s.mlmodelc", tinyModelBytes());
    hub.addModel("Kestrelin/kokoro-82m-coreml", "kokoro_21_15s.mlmodelc", tinyModelBytes());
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
