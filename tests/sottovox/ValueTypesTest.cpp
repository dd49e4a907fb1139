/*
 * Pins down the JSON forms, descriptions and defaults of the library's small configuration types,
 * its language and punctuation tables, and the search for model files on disk. The JSON tests
 * parse short texts and decode them into a result, then compare the value or check the error.
 * Channel modes and decoding tasks share one form: an object in which exactly one recognised key
 * names the case, with a channel mode's argument under "_0". The model file test builds its own
 * folder tree under HOME before it searches there.
 */
#include "sottovox/AudioInputConfig.h"
#include "sottovox/ChunkingStrategy.h"
#include "sottovox/DecodingTask.h"
#include "mlrt/ComputeUnits.h"
#include "sottovox/Constants.h"
#include "sottovox/ModelComputeOptions.h"
#include "sottovox/ModelState.h"
#include "sottovox/ModelUtilities.h"
#include "sottovox/ModelVariant.h"
#include "sottovox/SottovoxConfig.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unordered_set>

using namespace sottovox;

TEST(ChannelMode, JsonForms)
{
    struct Case {
        const char* json;
        ChannelMode expected;
    };
    // For sumChannels a missing "_0" and a null one both mean that no list was given, while [] is
    // a list with no channels. A key that names no case, such as "extra", does not count towards
    // the one key expected.
    const Case cases[] = {
        {R"({"specificChannel":{"_0":1}})", ChannelMode::specificChannel(1)},
        {R"({"sumChannels":{}})", ChannelMode::sumChannels()},
        {R"({"sumChannels":{"_0":null}})", ChannelMode::sumChannels()},
        {R"({"sumChannels":{"_0":[]}})", ChannelMode::sumChannels(std::vector<std::int64_t>{})},
        {R"({"sumChannels":{"_0":[0,1]}})", ChannelMode::sumChannels(std::vector<std::int64_t>{0, 1})},
        {R"({"specificChannel":{"_0":0},"extra":1})", ChannelMode::specificChannel(0)},
    };
    for (const Case& c : cases) {
        auto decoded = ChannelMode::fromJson(Json::parse(c.json));
        ASSERT_TRUE(decoded.ok()) << c.json;
        EXPECT_EQ(decoded.value(), c.expected) << c.json;
    }
    EXPECT_NE(ChannelMode::sumChannels(), ChannelMode::sumChannels(std::vector<std::int64_t>{}));
    // With no list given, "_0" is left out rather than written as null, so encoding picks one of
    // the two forms that decoding accepts.
    EXPECT_EQ(ChannelMode::sumChannels().encode().dump(), R"({"sumChannels":{}})");
    EXPECT_EQ(ChannelMode::specificChannel(1).encode().dump(), R"({"specificChannel":{"_0":1}})");
    EXPECT_EQ(ChannelMode::sumChannels(std::vector<std::int64_t>{0, 1}).encode().dump(), R"({"sumChannels":{"_0":[0,1]}})");

    struct Failure {
        const char* json;
        JsonError::Kind kind;
    };
    // No recognised key and two of them fail alike, as a type mismatch. A missing "_0" is an error
    // for specificChannel, which can't do without its channel, though sumChannels allows it.
    const Failure failures[] = {
        {R"({})", JsonError::Kind::typeMismatch},
        {R"({"specificChannel":{"_0":0},"sumChannels":{}})", JsonError::Kind::typeMismatch},
        {R"({"specificChannel":{}})", JsonError::Kind::keyNotFound},
        {R"({"specificChannel":{"_0":"1"}})", JsonError::Kind::typeMismatch},
        {R"({"sumChannels":3})", JsonError::Kind::typeMismatch},
    };
    for (const Failure& f : failures) {
        auto decoded = ChannelMode::fromJson(Json::parse(f.json));
        ASSERT_FALSE(decoded.ok()) << f.json;
        EXPECT_EQ(decoded.error().kind, f.kind) << f.json;
    }
    EXPECT_EQ(ChannelMode::fromJson(Json::parse("{}")).error().message, "Invalid number of keys found, expected one.");
    // The first and last values are equal and fall together, while the empty list stays apart from
    // no list, which leaves three of the four.
    std::unordered_set<ChannelMode> modes{ChannelMode::sumChannels(), ChannelMode::sumChannels(std::vector<std::int64_t>{}),
                                          ChannelMode::specificChannel(0), ChannelMode::sumChannels()};
    EXPECT_EQ(modes.size(), 3u);
    EXPECT_EQ(AudioInputConfig{}.channelMode, ChannelMode::sumChannels());
}

TEST(DecodingTask, JsonForms)
{
    EXPECT_EQ(encodeDecodingTask(DecodingTask::translate).dump(), R"({"translate":{}})");
    // decodeDecodingTask returns a bare task, so decodeAsResult wraps the call to give the checks
    // a value or an error to look at.
    auto decode = [](const char* text) {
        return json::decodeAsResult<DecodingTask>([&] { return decodeDecodingTask(Json::parse(text), ""); });
    };
    EXPECT_EQ(decode(R"({"translate":{}})").value(), DecodingTask::translate);
    EXPECT_EQ(decode(R"({"transcribe":{},"other":1})").value(), DecodingTask::transcribe);
    for (const char* text : {R"({"translate":{},"transcribe":{}})", "{}"})
        EXPECT_EQ(decode(text).error().message, "Invalid number of keys found, expected one.") << text;
    // The key alone is not enough: its value must be an object, even though a task carries no
    // arguments.
    EXPECT_EQ(decode(R"({"translate":1})").error().kind, JsonError::Kind::typeMismatch);
    // Raw values match by exact case, and an unknown one gives an empty optional instead of a
    // default.
    EXPECT_EQ(chunkingStrategyFromRawValue("vad"), ChunkingStrategy::vad);
    EXPECT_FALSE(chunkingStrategyFromRawValue("VAD"));
}

TEST(ModelTypes, Descriptions)
{
    std::vector<std::string> variants;
    for (ModelVariant variant : allModelVariants)
        variants.push_back(description(variant));
    // The comparison is by position, so it fixes the order of allModelVariants as well as the
    // names.
    EXPECT_EQ(variants, (std::vector<std::string>{"tiny", "tiny.en", "base", "base.en", "small", "small.en", "medium",
                                                  "medium.en", "large", "large-v2", "large-v3"}));
    // Four of the eleven variants are English-only, the ones ending in ".en", which leaves seven.
    int multilingual = 0;
    for (ModelVariant variant : allModelVariants)
        multilingual += isMultilingual(variant) ? 1 : 0;
    EXPECT_EQ(multilingual, 7);
    EXPECT_FALSE(isMultilingual(ModelVariant::mediumEn));
    EXPECT_EQ(description(ModelState::prewarming), "Specializing");
    EXPECT_EQ(description(ModelState::prewarmed), "Specialized");
    EXPECT_EQ(description(ModelState::unloaded), "Unloaded");
    EXPECT_EQ(mlrt::computeUnitsDescription(mlrt::ComputeUnits::cpuAndNeuralEngine), "cpuAndNeuralEngine");
    // A number outside the named units must still give a printable text.
    EXPECT_EQ(mlrt::computeUnitsDescription(static_cast<mlrt::ComputeUnits>(9)), "unknown");
    ModelComputeOptions defaults;
    EXPECT_EQ(defaults.melCompute, mlrt::ComputeUnits::cpuAndGPU);
    EXPECT_EQ(defaults.audioEncoderCompute, mlrt::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(defaults.prefillCompute, mlrt::ComputeUnits::cpuOnly);
}

TEST(Constants, LanguagesAndPunctuation)
{
    // There are more names than codes because several names may lead to one code; "castilian", for
    // example, gives "es".
    EXPECT_EQ(Constants::languages().size(), 112u);
    EXPECT_EQ(Constants::languageCodes().size(), 100u);
    EXPECT_EQ(Constants::languages().at("cantonese"), "yue");
    EXPECT_EQ(Constants::languages().at("castilian"), "es");
    EXPECT_EQ(Constants::languages().at("haitian creole"), "ht");
    // These sizes count bytes, not characters, as most of the marks take several bytes in UTF-8.
    EXPECT_EQ(Constants::prependPunctuations.size(), 13u);
    EXPECT_EQ(Constants::appendPunctuations.size(), 31u);
    // U+3001 is three bytes long in UTF-8, so the last three bytes are the whole final mark. A
    // shorter cut would split it.
    EXPECT_EQ(Constants::appendPunctuations.substr(Constants::appendPunctuations.size() - 3), "\u3001");
}

TEST(SottovoxConfig, Defaults)
{
    SottovoxConfig config;
    EXPECT_FALSE(config.model);
    EXPECT_FALSE(config.modelFolder);
    EXPECT_FALSE(config.computeOptions);
    EXPECT_FALSE(config.audioProcessor);
    EXPECT_FALSE(config.load);
    EXPECT_TRUE(config.verbose);
    EXPECT_EQ(config.logLevel, Logging::LogLevel::info);
    EXPECT_TRUE(config.download);
    EXPECT_FALSE(config.useBackgroundDownloadSession);
    EXPECT_EQ(config.effectiveLogLevel(), Logging::LogLevel::info);
    // Turning verbose off wins over the level: debug is asked for, yet the effective level is
    // none.
    config.verbose = false;
    config.logLevel = Logging::LogLevel::debug;
    EXPECT_EQ(config.effectiveLogLevel(), Logging::LogLevel::none);
}

TEST(ModelUtilities, LocateModelFileAndTrimFolders)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::path(std::getenv("HOME")) / "models";
    // AudioEncoder gets both a compiled folder and a package, TextDecoder just a package, and
    // MelSpectrogram neither, one for each outcome of the search.
    fs::create_directories(folder / "AudioEncoder.mlmodelc");
    fs::create_directories(folder / "AudioEncoder.mlpackage/Data/com.apple.CoreML");
    fs::create_directories(folder / "TextDecoder.mlpackage/Data/com.apple.CoreML");
    // The unnamed stream closes at the end of its statement, so the file is complete before the
    // search runs.
    std::ofstream(folder / "AudioEncoder.mlpackage/Data/com.apple.CoreML/model.mlmodel") << "x";
    std::ofstream(folder / "TextDecoder.mlpackage/Data/com.apple.CoreML/model.mlmodel") << "x";
    // The compiled model wins when both forms exist.
    EXPECT_EQ(ModelUtilities::locateModelFile(folder, "AudioEncoder"), (folder / "AudioEncoder.mlmodelc").string());
    EXPECT_EQ(ModelUtilities::locateModelFile(folder, "TextDecoder"),
              (folder / "TextDecoder.mlpackage/Data/com.apple.CoreML/model.mlmodel").string());
    // With nothing on disk the compiled path comes back all the same, so a returned path does not
    // prove that the file exists.
    EXPECT_EQ(ModelUtilities::locateModelFile(folder, "MelSpectrogram"), (folder / "MelSpectrogram.mlmodelc").string());
    // One trailing slash is removed at most: "x//" becomes "x/", and a name without a slash stays
    // as it is.
    auto trimmed = ModelUtilities::trimFolderSlashes({"openai_whisper-base/", "distil-whisper_distil-large-v3", "x//"});
    // Sorting keeps the check independent of the order in which the names come back.
    std::sort(trimmed.begin(), trimmed.end());
    EXPECT_EQ(trimmed, (std::vector<std::string>{"distil-whisper_distil-large-v3", "openai_whisper-base", "x/"}));
}
