/*
 * Loads converted models from disk and checks the descriptions they report, then gives the loader
 * damaged, mislabelled or absent files and checks the errors that come back. The bad files are
 * made in memory: a good file is read whole into a string, cut, patched or rewritten there, and
 * written into a folder for Model::load to open. The good files come from one shared fixture,
 * which has to report no problem before a test body runs. The last test damages the converter's
 * input instead of a converted model.
 */
#include "ConvertedModelFixture.h"

#include "mlrt/GgufModelWriter.h"
#include "mlrt/Model.h"
#include "mlrt/whisper/WhisperFamilies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>

using namespace mlrt;
namespace fs = std::filesystem;

namespace {

// Reads in binary so that no byte is translated. A file that can't be opened gives an empty
// string, not an error.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces an earlier file of the same name, so a test can use one folder for case after case. The
// stream is a temporary that closes at the end of its statement, so the bytes are written out
// before the caller loads the folder.
std::string writeFolder(const std::string& root, const std::string& name, const std::string& bytes)
{
    const fs::path folder = fs::path(root) / (name + ".mlmodelc");
    fs::create_directories(folder);
    std::ofstream(folder / "coremldata.bin", std::ios::binary | std::ios::trunc) << bytes;
    return folder.string();
}

// A valid prefill file written with a changed description or family.
std::string prefillLike(const ConvertedModelFixture& fixture, const std::string& family, int64_t firstDimension)
{
    WhisperHyperParameters p;
    p.vocabularySize = 51865;
    p.audioState = p.textState = 64;
    p.audioHeads = p.textHeads = 2;
    p.audioLayers = 2;
    p.textLayers = 3;
    p.languageCount = 99;
    p.firstLanguageToken = 50259;
    ModelDescription description = WhisperFamilies::description(WhisperFamilies::contextPrefill, p);
    description.family = family;
    // With a text state of 64 and three text layers the fitting value is 64 * 3 = 192. Passing 191
    // makes the description disagree with the tensors below, whose shape doesn't follow this
    // argument.
    description.outputs[0].shape[1] = firstDimension;
    GgufModelWriter writer(description, 2);
    for (const auto& [key, value] : p.keys())
        writer.setInteger(key, value);
    // ggml puts the fastest-varying dimension first, so the 3 that ends the described shape {1,
    // 192, 1, 3} leads here. At 2 bytes a half, each tensor takes 3 * 192 * 99 * 2 * 2 = 228096
    // bytes, all zero.
    const std::vector<int64_t> ne{3, 64 * 3, 99, 2};
    const size_t bytes = size_t(3 * 64 * 3 * 99 * 2) * 2;
    writer.addOwnedTensor("prefill.key", GGML_TYPE_F16, ne, std::vector<uint8_t>(bytes));
    writer.addOwnedTensor("prefill.value", GGML_TYPE_F16, ne, std::vector<uint8_t>(bytes));
    // Family and dimension are both in the name, so the files of different cases don't overwrite
    // each other.
    const std::string path = fixture.scratch() + "/written-" + family + std::to_string(firstDimension) + ".bin";
    EXPECT_TRUE(writer.write(path));
    return readAll(path);
}

}

class ModelLoadTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on with a fixture
    // that has a problem.
    void SetUp() override { ASSERT_EQ(fixture.problem(), ""); }
    ConvertedModelFixture& fixture = ConvertedModelFixture::shared();
};

TEST_F(ModelLoadTest, ConvertedFoldersLoadWithTheirDescriptions)
{
    struct Case {
        const char* name;
        const char* family;
        std::vector<int64_t> firstOutputShape;
    };
    const Case cases[] = {{"MelSpectrogram", "whisper.melspectrogram", {1, 80, 1, 3000}},
                          {"AudioEncoder", "whisper.encoder", {1, 64, 1, 1500}},
                          {"TextDecoder", "whisper.decoder", {1, 1, 51865}},
                          {"TextDecoderContextPrefill", "whisper.prefill", {1, 192, 1, 3}}};
    for (const Case& c : cases) {
        // Whichever units are asked for, the model has to load and report the CPU as its backend.
        for (ComputeUnits units : {ComputeUnits::cpuOnly, ComputeUnits::cpuAndGPU, ComputeUnits::all, ComputeUnits::cpuAndNeuralEngine}) {
            auto model = Model::load(fixture.model(c.name), ModelConfiguration{units, 2});
            ASSERT_TRUE(model) << c.name << ": " << model.error().message;
            EXPECT_EQ(model.value().modelDescription().family, c.family);
            EXPECT_EQ(model.value().modelDescription().outputs[0].shape, c.firstOutputShape);
            EXPECT_EQ(model.value().backendName(), "CPU");
        }
    }
    const auto decoder = Model::load(fixture.model("TextDecoder")).value().modelDescription();
    EXPECT_EQ(decoder.input("key_cache")->shape, (std::vector<int64_t>{1, 192, 1, 224}));
    EXPECT_EQ(decoder.input("decoder_key_padding_mask")->type, ElementType::float16);
    EXPECT_EQ(decoder.input("input_ids")->type, ElementType::int32);
    EXPECT_EQ(decoder.output("alignment_heads_weights")->shape, (std::vector<int64_t>{1, 1500}));
}

TEST_F(ModelLoadTest, BareFilesAndAsynchronousLoadsWork)
{
    // This path names the data file itself, not the folder around it.
    auto direct = Model::load(fixture.model("AudioEncoder") + "/coremldata.bin");
    ASSERT_TRUE(direct) << direct.error().message;
    auto later = Model::loadAsync(fixture.model("MelSpectrogram")).get();
    ASSERT_TRUE(later) << later.error().message;
    EXPECT_EQ(later.value().modelDescription().inputs[0].name, "audio");
}

TEST_F(ModelLoadTest, CorruptFilesGiveCleanLoadErrors)
{
    const std::string good = readAll(fixture.model("TextDecoderContextPrefill") + "/coremldata.bin");
    // Two tensors of 3 * 192 * 99 * 2 halves make 456192 bytes. The number has to follow the shape
    // of the fixture's prefill model, because the cuts and offsets below are counted from it.
    const size_t tensorBytes = size_t(3 * 192 * 99 * 2) * 2 * 2;
    const size_t data = good.size() - tensorBytes; // the tensors fill the file's end


    struct Case {
        const char* label;
        std::string bytes;
        Error::Code code;
    };
    // A GGUF header is 24 bytes, so 12 ends inside the tensor count. At the default 32-byte
    // alignment at most 31 bytes of padding precede the data, so a cut 40 bytes before it removes
    // at least the last table entry's 8-byte offset. The cut at half the tensor data keeps the
    // first tensor whole and drops the second.
    std::vector<Case> cases{
        {"empty file", "", Error::Code::corruptFile},
        {"not GGUF", "GGML and then some", Error::Code::corruptFile},
        {"truncated in the header", good.substr(0, 12), Error::Code::corruptFile},
        {"truncated in the metadata", good.substr(0, 200), Error::Code::corruptFile},
        {"truncated in the tensor table", good.substr(0, data - 40), Error::Code::corruptFile},
        {"truncated in the tensor data", good.substr(0, data + tensorBytes / 2), Error::Code::corruptFile},
        {"one byte short", good.substr(0, good.size() - 1), Error::Code::corruptFile},
        {"a wrong family", prefillLike(fixture, "whisper.unheard", 192), Error::Code::unknownFamily},
        {"a wrong feature shape", prefillLike(fixture, "whisper.prefill", 191), Error::Code::invalidModel},
    };
    // The last tensor's 64-bit offset sits after its name, dimension count, four dimensions and type.
    const size_t lastOffset = good.rfind(std::string("prefill.value")) + 13 + 4 + 4 * 8 + 4;
    // Offsets count from the start of the tensor data, where the second tensor belongs at 228096.
    // Moved 32 bytes on it stays aligned, but ends at 456224, 32 bytes past the data's 456192. An
    // offset of 3 lies well inside the data and fails on alignment alone.
    for (const auto& [label, offset] : {std::pair{"a tensor offset out of bounds", uint64_t(good.size())},
                                        std::pair{"a tensor reaching past the end", uint64_t(tensorBytes / 2 + 32)},
                                        std::pair{"a misaligned tensor offset", uint64_t(3)}}) {
        std::string patched = good;
        // Copied bytewise because the field can lie at any address in the string. The offset must
        // stay a uint64_t, or the copy would cover the wrong number of bytes.
        std::memcpy(patched.data() + lastOffset, &offset, sizeof offset);
        cases.push_back({label, patched, Error::Code::corruptFile});
    }

    for (const Case& c : cases) {
        const std::string folder = writeFolder(fixture.scratch(), "corrupt", c.bytes);
        const auto model = Model::load(folder);
        ASSERT_FALSE(model) << c.label;
        EXPECT_EQ(model.error().code, c.code) << c.label << ": " << model.error().message;
        EXPECT_FALSE(model.error().message.empty());
    }
}

TEST_F(ModelLoadTest, MissingFoldersAndDataAreNamed)
{
    const auto missing = Model::load(fixture.scratch() + "/Nothing.mlmodelc");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, Error::Code::fileNotFound);

    // A folder that exists but holds no data file gets a different code from a folder that isn't
    // there.
    fs::create_directories(fixture.scratch() + "/Empty.mlmodelc");
    const auto empty = Model::load(fixture.scratch() + "/Empty.mlmodelc");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, Error::Code::missingModelData);
    EXPECT_NE(empty.error().message.find("Missing coremldata.bin in model"), std::string::npos);
}

TEST_F(ModelLoadTest, AFileOfAnotherFamilysTensorsIsRefused)
{
    // The encoder's weights declared as a decoder: names, shapes and tensors no longer fit.
    std::string encoder = readAll(fixture.model("AudioEncoder") + "/coremldata.bin");
    const std::string from = "whisper.encoder";
    const size_t at = encoder.find(from);
    ASSERT_NE(at, std::string::npos);
    // Both names are 15 characters long, so the string's stored length and the position of
    // everything after it stay right. The file still parses, and the load fails on what it holds,
    // not on broken GGUF.
    encoder.replace(at, from.size(), "whisper.decoder");
    const auto model = Model::load(writeFolder(fixture.scratch(), "mislabelled", encoder));
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error().code, Error::Code::invalidModel);
}

TEST_F(ModelLoadTest, DamagedHeadersNeverCrashTheLoader)
{
    // Byte changes all over the metadata and tensor table of a valid file: each load either works or
    // reports an error, and none reads outside the file (the sanitizer build watches that).
    const std::string good = readAll(fixture.model("TextDecoderContextPrefill") + "/coremldata.bin");
    // Changes stay in front of the tensor data, since changed weights wouldn't exercise the
    // parsing.
    const size_t header = good.size() - size_t(3 * 192 * 99 * 2) * 2 * 2;
    // The fixed seed gives the same 300 damaged files on each run, so a failing round can be
    // repeated.
    uint32_t random = 99;
    auto next = [&random] { return random = random * 1664525u + 1013904223u; };
    for (int round = 0; round < 300; ++round) {
        std::string damaged = good;
        // Rounds make one to four changes in turn. The right side of the assignment is evaluated
        // first, so the new byte is drawn before its position. Two changes may hit the same place,
        // or write the value already there.
        for (int change = 0; change < 1 + round % 4; ++change)
            damaged[next() % header] = char(next() >> 24);
        // The model is dropped at the end of its round, before the next round rewrites the same
        // file.
        const auto model = Model::load(writeFolder(fixture.scratch(), "damaged", damaged));
        if (!model) {
            EXPECT_FALSE(model.error().message.empty());
        }
    }
}

TEST_F(ModelLoadTest, TruncatedWhisperCppFilesAreRefusedByTheConverter)
{
    const std::string whole = readAll(fixture.ggmlPath());
    // Each length has to be below the file's size: substr stops at the end, so a larger one would
    // pass on the whole file, and the conversion would have nothing to refuse.
    for (size_t length : {size_t(0), size_t(3), size_t(30), size_t(50), size_t(64000), size_t(200000), whole.size() - 1}) {
        const std::string path = fixture.scratch() + "/cut.ggml";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, length);
        const mlrt::Status converted = WhisperConverter::convert(path, fixture.scratch() + "/cut", 1);
        ASSERT_FALSE(converted) << length;
        EXPECT_EQ(converted.error().code, Error::Code::corruptFile) << length << ": " << converted.error().message;
    }
}
