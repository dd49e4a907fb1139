/*
 * Checks a generated Parakeet file from three sides: whisper.cpp can load and run it,
 * ParakeetGgmlFile reads back what was written, and ParakeetConverter carries its tensors
 * unchanged into four model folders. The whisper.cpp run vouches for the generated file itself, so
 * that the other two tests do not merely agree with their own writer. The fixture writes a new
 * file for each test and runs them with f32 and with f16 weights.
 */
#include "FileBytes.h"
#include "ParakeetTestFile.h"
#include "TempFolder.h"

#include "mlrt/CpuBackend.h"
#include "mlrt/DescriptionKeys.h"
#include "mlrt/GgufFile.h"
#include "mlrt/ModelSource.h"
#include "mlrt/parakeet/ParakeetConverter.h"
#include "mlrt/parakeet/ParakeetFamilies.h"
#include "mlrt/parakeet/ParakeetGgmlFile.h"

#include <parakeet.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using namespace mlrt;

// Collects standard output alone and ignores the exit code. If the command cannot be run, the
// result is an empty string, which then fails the caller's comparison.
std::string commandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    return output;
}

class ParakeetFileTest : public ::testing::TestWithParam<ggml_type> {
protected:
    void SetUp() override
    {
        m_file.weightType = GetParam();
        m_file.seed = 7;
        ASSERT_TRUE(m_file.write(m_path));
    }

    TempFolder m_folder;
    // Built from m_folder, which must therefore stay declared before it: members are initialised
    // in the order of their declaration.
    std::string m_path = m_folder.file("parakeet.bin");
    ParakeetTestFile m_file;
};

TEST_P(ParakeetFileTest, WhisperCppLoadsAndRunsTheGeneratedFile)
{
    mlrt::CpuBackend::required(); // whisper.cpp takes ggml's CPU backend from the registry
    parakeet_context* context = parakeet_init_from_file_with_params(m_path.c_str(), parakeet_context_default_params());
    ASSERT_NE(context, nullptr);
    // The blank token's id equals the vocabulary size: pieces have the ids 0 to 15 and the blank
    // is 16, one past the last.
    EXPECT_EQ(parakeet_model_n_vocab(context), m_file.parameters.vocabularySize);
    EXPECT_EQ(parakeet_token_blank(context), m_file.parameters.vocabularySize);
    std::vector<float> audio(16000);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.3f * std::sin(float(i) * 0.05f);
    parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    params.n_threads = 1;
    EXPECT_EQ(parakeet_full(context, params, audio.data(), int(audio.size())), 0);
    parakeet_free(context);
}

TEST_P(ParakeetFileTest, ReaderTakesSettingsVocabularyAndTensorsAsWritten)
{
    Result<ParakeetGgmlFile> file = ParakeetGgmlFile::open(m_path);
    ASSERT_TRUE(file) << file.error().message;
    const ParakeetHyperParameters& p = file.value().parameters();
    // The test file's own parameters do not hold the file type that goes with the weights, so the
    // expected value is set here: 1 for f16 and 0 for f32.
    EXPECT_EQ(p.values(), [&] {
        ParakeetHyperParameters expected = m_file.parameters;
        expected.fileType = GetParam() == GGML_TYPE_F16 ? 1 : 0;
        return expected.values();
    }());
    EXPECT_EQ(file.value().vocabulary(), m_file.vocabulary());
    EXPECT_EQ(file.value().blankId(), 16);
    EXPECT_EQ(file.value().durations(), m_file.durations);
    EXPECT_EQ(file.value().window().ne, std::vector<int64_t>{400});
    // ggml lists the fastest-running dimension first, so this is 16 filters of 257 values each.
    EXPECT_EQ(file.value().melFilters().ne, (std::vector<int64_t>{257, 16}));
    const GgufTensor* linear = file.value().tensor("encoder.layers.1.feed_forward2.linear1.weight");
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->type, GetParam());
    EXPECT_EQ(linear->ne, (std::vector<int64_t>{32, 128}));
    // This tensor is stored with rank 0, that is without extents, and the reader presents it as
    // one dimension of length 1.
    const GgufTensor* scalar = file.value().tensor("encoder.layers.0.conv.batch_norm.num_batches_tracked");
    ASSERT_NE(scalar, nullptr);
    EXPECT_EQ(scalar->ne, std::vector<int64_t>{1});
    // Biases stay f32 even when the weights are written as f16.
    EXPECT_EQ(file.value().tensor("joint.pred.bias")->type, GGML_TYPE_F32);
}

TEST_P(ParakeetFileTest, ConverterCopiesEveryTensorByteForByteIntoTheFolderThatUsesIt)
{
    const std::string out = m_folder.file("set");
    ASSERT_TRUE(ParakeetConverter::convert(m_path, out));
    Result<ParakeetGgmlFile> source = ParakeetGgmlFile::open(m_path);
    ASSERT_TRUE(source);
    // sha256sum prints 64 hexadecimal digits and then the file name, which is cut off here.
    const std::string sha256 = commandOutput("sha256sum '" + m_path + "'").substr(0, 64);
    const std::pair<std::string, const char*> folders[] = {{ParakeetFamilies::preprocessor, ParakeetConverter::preprocessorName},
                                                           {ParakeetFamilies::encoder, ParakeetConverter::encoderName},
                                                           {ParakeetFamilies::decoder, ParakeetConverter::decoderName},
                                                           {ParakeetFamilies::joint, ParakeetConverter::jointName}};
    for (const auto& [family, name] : folders) {
        SCOPED_TRACE(name);
        Result<GgufFile> gguf = GgufFile::open(out + "/" + name + ".mlmodelc/coremldata.bin");
        ASSERT_TRUE(gguf) << gguf.error().message;
        Result<ModelDescription> description = DescriptionKeys::read(gguf.value());
        ASSERT_TRUE(description) << description.error().message;
        EXPECT_EQ(description.value().family, family);
        EXPECT_TRUE(TensorSpec::checkDescription(description.value(),
                                                 ParakeetFamilies::description(family, source.value().parameters())));
        // The settings are read back from the converted folder and the tensor list is built from
        // them, so the folder has to describe itself without the source file. The 400 is the
        // window length of the test file.
        Result<ParakeetHyperParameters> settings = ParakeetHyperParameters::read(gguf.value());
        ASSERT_TRUE(settings) << settings.error().message;
        EXPECT_EQ(settings.value().values(), source.value().parameters().values());
        std::optional<ModelSource> origin = ModelSource::read(gguf.value());
        ASSERT_TRUE(origin);
        EXPECT_EQ(origin->fileName, "parakeet.bin");
        EXPECT_EQ(origin->sha256, sha256);
        const std::vector<TensorSpec> specs = ParakeetFamilies::tensors(family, settings.value(), 400);
        EXPECT_TRUE(TensorSpec::checkAll(gguf.value(), specs));
        for (const TensorSpec& spec : specs) {
            const GgufTensor* copy = gguf.value().tensor(spec.name);
            // The mel filters and the window are not named tensors in the source file but sit in
            // its header, so for these two the lookup is replaced by the reader's own accessors.
            const GgufTensor* original = source.value().tensor(spec.name);
            if (spec.name == ParakeetFamilies::melFiltersTensor)
                original = &source.value().melFilters();
            if (spec.name == ParakeetFamilies::windowTensor)
                original = &source.value().window();
            ASSERT_TRUE(copy && original) << spec.name;
            EXPECT_EQ(copy->type, original->type) << spec.name;
            // An assertion rather than an expectation, because the comparison below reads
            // copy->bytes from both files and could run past the end of a shorter original.
            ASSERT_EQ(copy->bytes, original->bytes) << spec.name;
            // The same tensor lies at a different place in each file, so each side uses its own
            // offset.
            EXPECT_EQ(std::memcmp(gguf.value().file().data() + copy->fileOffset, source.value().data() + original->fileOffset,
                                  copy->bytes),
                      0)
                << spec.name;
        }
        if (family == ParakeetFamilies::joint) {
            EXPECT_EQ(gguf.value().integers(ParakeetFamilies::durationsKey), (std::vector<int64_t>{0, 1, 2, 3, 4}));
        }
    }
    // The JSON maps ids, written as decimal strings, to pieces. It has 16 entries, "0" to "15";
    // the blank has no piece and must not appear.
    const nlohmann::json vocabulary = nlohmann::json::parse(fileBytes(out + "/parakeet_vocab.json"));
    ASSERT_EQ(vocabulary.size(), 16u);
    EXPECT_EQ(vocabulary["0"], "<unk>");
    // The literal is split in two because a hexadecimal escape takes all the hex digits that
    // follow: written together, the "a" would become part of \x81.
    EXPECT_EQ(vocabulary["3"], "\xE2\x96\x81" "a");
    EXPECT_FALSE(vocabulary.contains("16"));
    // Looks through the whole output tree, since a temporary file could be left inside a model
    // folder as well as beside it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(WeightTypes, ParakeetFileTest, ::testing::Values(GGML_TYPE_F32, GGML_TYPE_F16),
                         [](const auto& tested) { return std::string(ggml_type_name(tested.param)); });

}
