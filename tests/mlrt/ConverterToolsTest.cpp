/*
 * Runs the convert and inspect programs through the shell, as a user would, and checks their exit
 * status, their text and the files they leave. The paths of both programs come from macros set by
 * the build. The tokenizer test starts no program: it reads the tokenizer.json that the fixture's
 * own conversion wrote.
 */
#include "ConvertedModelFixture.h"

#include "mlrt/Model.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace mlrt;

namespace {

// Runs a tool and returns its exit status and standard output.
std::pair<int, std::string> run(const std::string& command)
{
    // The status is what pclose returns, a wait status rather than the bare exit code: exit code 1
    // arrives as 256 on Linux. Callers should therefore compare it with zero and nothing else. A
    // pipe that cannot be opened gives -1.
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {-1, output};
    char buffer[512];
    // Reads to the end of the output before pclose, so a tool that prints more than the pipe holds
    // is not left blocked or cut off.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    return {pclose(pipe), output};
}

// Single quotes keep spaces and dollar signs in a path from the shell; the path itself must hold
// no single quote.
std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

}

TEST(ConverterToolsTest, ConvertToolWritesFoldersThatLoad)
{
    ConvertedModelFixture& fixture = ConvertedModelFixture::shared();
    ASSERT_EQ(fixture.problem(), "");
    const std::string out = fixture.scratch() + "/by-tool";
    const auto [status, output] = run(std::string(MLRT_WHISPER_CONVERT) + " " + quoted(fixture.ggmlPath()) + " " + quoted(out));
    ASSERT_EQ(status, 0) << output;
    for (const char* name : {"MelSpectrogram", "AudioEncoder", "TextDecoder", "TextDecoderContextPrefill"}) {
        const auto model = Model::load(out + "/" + name + ".mlmodelc");
        EXPECT_TRUE(model) << name << ": " << model.error().message;
    }
    EXPECT_TRUE(std::filesystem::exists(out + "/tokenizer.json"));

    // Feeds the converter a JSON file in place of a model. popen captures standard output alone,
    // so 2>&1 is needed to see the error message.
    const auto [refused, message] = run(std::string(MLRT_WHISPER_CONVERT) + " " + quoted(out + "/tokenizer.json") + " " +
                                        quoted(out + "/again") + " 2>&1");
    EXPECT_NE(refused, 0);
    EXPECT_NE(message.find("not a usable whisper.cpp model"), std::string::npos) << message;
}

TEST(ConverterToolsTest, InspectToolPrintsFeaturesAndBackend)
{
    ConvertedModelFixture& fixture = ConvertedModelFixture::shared();
    ASSERT_EQ(fixture.problem(), "");
    const auto [status, output] = run(std::string(MLRT_INSPECT) + " " + quoted(fixture.model("AudioEncoder")));
    ASSERT_EQ(status, 0) << output;
    // The whole text is compared, so the order of the lines and the spacing count too.
    EXPECT_EQ(output, "family whisper.encoder\n"
                      "input melspectrogram_features float32 [1, 80, 1, 3000]\n"
                      "output encoder_output_embeds float16 [1, 64, 1, 1500]\n"
                      "backend CPU\n");
    const auto [failed, message] = run(std::string(MLRT_INSPECT) + " " + quoted(fixture.scratch() + "/none.mlmodelc") + " 2>&1");
    EXPECT_NE(failed, 0);
    EXPECT_NE(message.find("Model file not found"), std::string::npos);
}

TEST(ConverterToolsTest, TokenizerJsonHoldsVocabularyMergesAndSpecialTokens)
{
    ConvertedModelFixture& fixture = ConvertedModelFixture::shared();
    ASSERT_EQ(fixture.problem(), "");
    std::ifstream in(fixture.folder() + "/tokenizer.json");
    const nlohmann::json tokenizer = nlohmann::json::parse(in);
    const nlohmann::json& model = tokenizer["model"];
    EXPECT_EQ(model["type"], "BPE");
    EXPECT_EQ(model["vocab"]["!"], 0);
    EXPECT_EQ(model["vocab"]["\xc4\xa0the"], 262); // " the" in GPT-2's printable bytes
    EXPECT_EQ(model["merges"][0], "\xc4\xa0 t");   // the first merge builds " t"
    EXPECT_GT(model["merges"].size(), 49000u);

    // Keyed by id, so the order of added_tokens does not matter; an id that is absent yields an
    // empty string and fails its check.
    std::map<int, std::string> special;
    for (const nlohmann::json& token : tokenizer["added_tokens"])
        special[token["id"].get<int>()] = token["content"].get<std::string>();
    EXPECT_EQ(special[50257], "<|endoftext|>");
    EXPECT_EQ(special[50258], "<|startoftranscript|>");
    EXPECT_EQ(special[50259], "<|en|>");
    EXPECT_EQ(special[50357], "<|su|>");
    EXPECT_EQ(special[50358], "<|translate|>");
    EXPECT_EQ(special[50359], "<|transcribe|>");
    EXPECT_EQ(special[50363], "<|notimestamps|>");
    EXPECT_EQ(special[50364], "<|0.00|>");
    // Timestamps step by 0.02 s from 50364: 51864 - 50364 = 1500 steps, which is 30 s.
    EXPECT_EQ(special[51864], "<|30.00|>");
}
