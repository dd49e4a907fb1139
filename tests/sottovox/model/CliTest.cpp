#include "../ChildProcess.h"
#include "ConvertedTinyModel.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(SottovoxCli, TranscribesAFileIntoTheThreeFormats)
{
    const ConvertedTinyModel& model = ConvertedTinyModel::shared();
    ASSERT_EQ(model.problem(), "");
    const std::string out = model.scratch() + "/cli-out";
    std::filesystem::create_directories(out);
    const auto run = ChildProcess::run({SOTTOVOX_CLI, "--model-folder", model.folder(), "--language", "en", "--threads",
                                        "2", "--json", out, "--srt", out, "--vtt", out, model.speech()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("speech.wav\ten\t"), std::string::npos) << run.output;

    const auto json = nlohmann::json::parse(read(out + "/speech.json"));
    EXPECT_EQ(json["language"], "en");
    EXPECT_FALSE(json["segments"].empty());
    EXPECT_TRUE(json["segments"][0].contains("words"));
    EXPECT_EQ(read(out + "/speech.srt").substr(0, 2), "1\n");
    EXPECT_EQ(read(out + "/speech.vtt").substr(0, 8), "WEBVTT\n\n");
}

TEST(SottovoxCli, NamesTheLanguageAndRefusesBadInput)
{
    const ConvertedTinyModel& model = ConvertedTinyModel::shared();
    ASSERT_EQ(model.problem(), "");
    const auto detected = ChildProcess::run({SOTTOVOX_CLI, "--model-folder", model.folder(), "--threads", "2", "--detect-language", model.speech()});
    ASSERT_EQ(detected.status, 0) << detected.output;
    EXPECT_NE(detected.output.find("\ten\n"), std::string::npos) << detected.output;

    const auto missing = ChildProcess::run({SOTTOVOX_CLI, "--model-folder", model.folder(), "--threads", "2", "/nowhere/a.wav"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.output.find("Resource path does not exist /nowhere/a.wav"), std::string::npos) << missing.output;

    const auto usage = ChildProcess::run({SOTTOVOX_CLI, "--bogus", "x.wav"});
    EXPECT_NE(usage.status, 0);
    EXPECT_NE(usage.output.find("usage: sottovox-cli"), std::string::npos);

    const auto noModels = ChildProcess::run({SOTTOVOX_CLI, "--model-folder", model.scratch() + "/empty", model.speech()});
    EXPECT_NE(noModels.status, 0);
    EXPECT_NE(noModels.output.find("Model file not found at "), std::string::npos) << noModels.output;
}
