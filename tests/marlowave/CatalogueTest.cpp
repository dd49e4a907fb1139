/*
 * Pins the fixed tables that the rest of the library looks up: repository identifiers and folder
 * names, the model files each repository needs, and the number of encoder frames for a sample
 * count. Nothing here touches the disk or the network. A changed name shows up as a mismatch
 * against the literal lists, which have to be edited along with the tables.
 */
#include "marlowave/ASRConstants.h"
#include "marlowave/ModelNames.h"
#include "marlowave/Repo.h"

#include <gtest/gtest.h>

using namespace marlowave;

TEST(Repo, RawValuesParseExactlyAndKokoroKeepsItsShortFolder)
{
    EXPECT_EQ(repoFromRawValue("Kestrelin/silero-vad-coreml"), Repo::vad);
    // Parsing needs the owner prefix and the exact case, and an empty text gives no repository.
    for (const char* text : {"silero-vad-coreml", "kestrelin/silero-vad-coreml", ""})
        EXPECT_EQ(repoFromRawValue(text), std::nullopt) << text;
    for (Repo repo : allRepos) {
        EXPECT_EQ(repoRemotePath(repo), repoRawValue(repo));
        EXPECT_EQ(repoFolderName(repo), repo == Repo::kokoro ? "kokoro" : repoName(repo));
    }
    EXPECT_EQ(repoName(Repo::kokoro), "kokoro-82m-coreml");
}

TEST(ModelNames, RequiredModelsPerRepositoryAndVariant)
{
    using Set = std::set<std::string>;
    const Set online{"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"};
    const Set offline{"speaker-diarization-offline/Segmentation.mlmodelc", "speaker-diarization-offline/FBank.mlmodelc",
                      "speaker-diarization-offline/Embedding.mlmodelc", "speaker-diarization-offline/PldaRho.mlmodelc"};
    const Set asr{"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"};
    struct Case {
        Repo repo;
        std::optional<std::string> variant;
        Set expected;
    };
    // The variant matters only to the diariser and is case-sensitive: "Offline" still selects the
    // online set, and the voice activity model ignores "offline".
    const Case cases[] = {
        {Repo::vad, "offline", {"silero-vad-unified-256ms-v6.0.0.mlmodelc"}},
        {Repo::parakeet, std::nullopt, asr},
        {Repo::parakeetV2, std::nullopt, asr},
        {Repo::diarizer, std::nullopt, online},
        {Repo::diarizer, "Offline", online},
        {Repo::diarizer, "offline", offline},
        {Repo::kokoro, std::nullopt, {"kokoro_21_5s.mlmodelc", "kokoro_21_15s.mlmodelc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelNames::getRequiredModelNames(c.repo, c.variant), c.expected) << repoName(c.repo);
    EXPECT_EQ(ModelNames::TTS::defaultModelFile(), "kokoro_21_15s.mlmodelc");
    EXPECT_EQ(ModelNames::TTS::maxDurationSeconds(ModelNames::TTS::Variant::fiveSecond), 5);
}

TEST(ASRConstants, EncoderFramesCoverTheSamples)
{
    // A frame covers 1280 samples and a started frame counts in full: 240000 / 1280 = 187.5 gives
    // 188, while no samples give no frames.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {1280, 1}, {1281, 2}, {240000, 188}};
    for (auto [samples, frames] : cases)
        EXPECT_EQ(ASRConstants::encoderFrameCount(samples), frames) << samples;
}
