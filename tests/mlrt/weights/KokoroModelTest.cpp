/*
 * Tests the converted Kokoro model from the checkpoint to its audio. A reference script writes a
 * checkpoint with inputs and expected arrays, and the converter turns the checkpoint into model
 * folders, once for the whole suite. The tests then either drive the text and acoustic graphs
 * directly over the converted weights, or load a folder as a Model and look at its descriptions,
 * predictions or refusal. They share the static python folder and problem string; tests that need
 * altered models write them to folders of their own, leaving the shared output as it was.
 */
#include "PythonReference.h"

#include "mlrt/AvailableMemory.h"
#include "mlrt/GgufFile.h"
#include "mlrt/Model.h"
#include "mlrt/ModelConverters.h"
#include "mlrt/kokoro/KokoroAcousticGraph.h"
#include "mlrt/kokoro/KokoroTextGraph.h"
#include "mlrt/torch/NpyArray.h"

#include <gguf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace mlrt;

namespace {

// A whole small random network with one voice, converted by mlrt-convert's "kokoro" line once.
struct KokoroModelTest : ::testing::Test {
    // A failing step leaves its message in problem instead of asserting here. SetUp compares that
    // string with an empty one, so each test then fails with the cause rather than running on
    // files that were never written.
    static void SetUpTestSuite()
    {
        python = new PythonReference;
        problem = python->run("kokoro_model_reference.py", {python->folder()});
        if (!problem.empty())
            return;
        const ModelConverter* converter = findModelConverter("kokoro");
        if (!converter) {
            problem = "no kokoro converter";
            return;
        }
        if (Status converted = converter->convert(python->path("kokoro.pth"), python->path("out")); !converted)
            problem = converted.error().message;
    }
    static void TearDownTestSuite() { delete python; }
    void SetUp() override { ASSERT_EQ(problem, ""); }

    // An array that can't be opened comes back empty without a message, so a caller has to notice
    // it through a size check, as the audio comparison does.
    static std::vector<float> floats(const std::string& name)
    {
        Result<StoredTensor> stored = NpyArray::open(python->path(name + ".npy"));
        return stored ? stored.value().toFloat() : std::vector<float>{};
    }
    static std::vector<int32_t> integers(const std::string& name)
    {
        // The values pass through 32-bit floats, which hold whole numbers exactly up to 2^24, so
        // ids and frame counts below that survive the round trip.
        std::vector<int32_t> values;
        for (const float v : floats(name))
            values.push_back(int32_t(v));
        return values;
    }

    // A prediction of the short model for the reference's ids, padded with padId past the mask.
    static Result<DictionaryFeatureProvider> predict(const Model& model, int32_t padId)
    {
        const std::vector<int32_t> ids = integers("ids");
        const std::vector<float> voice = floats("ref_s");
        // The padded length comes from the loaded model's own description, whose shape is [1,
        // tokens], so the arrays fit the variant in use: 124 tokens for the short one.
        const int64_t tokens = model.modelDescription().input("input_ids")->shape[1];
        Result<MultiArray> idArray = MultiArray::make({1, tokens}, ElementType::int32);
        Result<MultiArray> mask = MultiArray::make({1, tokens}, ElementType::int32);
        Result<MultiArray> reference = MultiArray::make({1, int64_t(voice.size())}, ElementType::float32);
        Result<MultiArray> phases = MultiArray::make({1, 9}, ElementType::float32);
        // This has to be EXPECT: gtest's fatal ASSERT macros return without a value, which a
        // function returning a Result can't do.
        EXPECT_TRUE(idArray && mask && reference && phases);
        for (int64_t i = 0; i < tokens; ++i) {
            // With 10 ids and 124 tokens, positions 0 to 9 hold ids under a mask of 1, and
            // positions 10 to 123 hold padId under a mask of 0. Only the mask tells the two apart,
            // since padId may also be a real id.
            const bool real = i < int64_t(ids.size());
            idArray.value().setValue(i, real ? ids[size_t(i)] : padId);
            mask.value().setValue(i, real ? 1 : 0);
        }
        for (size_t i = 0; i < voice.size(); ++i)
            reference.value().setValue(int64_t(i), voice[i]);
        return model.predict(DictionaryFeatureProvider({{"input_ids", FeatureValue(idArray.value())},
                                                        {"attention_mask", FeatureValue(mask.value())},
                                                        {"ref_s", FeatureValue(reference.value())},
                                                        {"random_phases", FeatureValue(phases.value())}}));
    }

    static PythonReference* python;
    static std::string problem;
};

PythonReference* KokoroModelTest::python = nullptr;
std::string KokoroModelTest::problem;

// Text side, prosody, decoder and generator together, with the reference's frame counts and noise
// forced in, against torch: within 3e-3 of audio spanning about ±0.35.
TEST_F(KokoroModelTest, AcousticGraphMatchesTheReferenceNetwork)
{
    // The graphs are built straight from the file because predict takes only ids, mask, voice and
    // phases; the reference's frame counts and noise can be given only to the acoustic graph
    // itself.
    const std::string modelPath = python->path("out/kokoro_21_5s.mlmodelc/coremldata.bin");
    Result<GgufFile> file = GgufFile::open(modelPath);
    ASSERT_TRUE(file);
    Result<KokoroHyperParameters> parameters = KokoroHyperParameters::fromFile(file.value());
    Result<KokoroGeneratorParameters> generator = KokoroGeneratorParameters::fromFile(file.value());
    Result<std::shared_ptr<Weights>> weights = Weights::map(file.value(), modelPath, AvailableMemory::now());
    ASSERT_TRUE(parameters && generator && weights);
    KokoroTextGraph text(parameters.value(), weights.value(), 1);
    KokoroAcousticGraph acoustic(parameters.value(), generator.value(), weights.value(), 1);
    const std::vector<float> voice = floats("ref_s");
    // The text graph gets the voice row from index style to its end, while the acoustic graph
    // below gets the whole row. Only the features are used from this result: the frame counts come
    // from the reference, so a duration rounded differently can't change the audio's length and
    // spoil the comparison by sample.
    Result<KokoroTextGraph::Durations> durations
        = text.durations(integers("ids"), std::vector<float>(voice.begin() + parameters.value().style, voice.end()), 1.0f);
    ASSERT_TRUE(durations) << durations.error().message;
    Result<std::vector<float>> audio
        = acoustic.audio(integers("ids"), durations.value().features, integers("frames"), voice, floats("phases"), floats("noise"));
    ASSERT_TRUE(audio) << audio.error().message;
    const std::vector<float> expected = floats("audio");
    ASSERT_EQ(audio.value().size(), expected.size());
    double total = 0.0;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NEAR(audio.value()[i], expected[i], 3e-3f) << "sample " << i;
        total += std::abs(audio.value()[i] - expected[i]);
    }
    // The mean is held ten times tighter than a single sample. An error of 1e-3 on every sample
    // would pass the 3e-3 check above but fail here, so a small drift across the whole signal is
    // still caught.
    EXPECT_LT(total / double(expected.size()), 3e-4);

    // Features for another token count are refused, not read past their end.
    std::vector<float> shortFeatures = durations.value().features;
    // One float fewer is enough to leave the last token's features incomplete while the ids and
    // frame counts stay valid, so the refusal can come only from the feature size.
    shortFeatures.resize(shortFeatures.size() - 1);
    Result<std::vector<float>> refused = acoustic.audio(integers("ids"), shortFeatures, integers("frames"), voice, floats("phases"), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Error::Code::invalidInput);
}

// The loaded model pads its audio to five seconds and says how much is real; padding ids past the
// mask change nothing, so the graph never sees them.
TEST_F(KokoroModelTest, ConvertedModelGivesPaddedAudioAndItsLength)
{
    ModelConfiguration configuration;
    configuration.threadCount = 1;
    Result<Model> model = Model::load(python->path("out/kokoro_21_5s.mlmodelc"), configuration);
    ASSERT_TRUE(model) << model.error().message;
    // The two predictions differ only in the id written past the mask, 0 against 7, so a
    // difference in their audio would mean that padding had leaked into the result.
    Result<DictionaryFeatureProvider> first = predict(model.value(), 0);
    Result<DictionaryFeatureProvider> second = predict(model.value(), 7);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(second) << second.error().message;
    const MultiArray audio = first.value().featureValue("audio")->multiArray();
    ASSERT_EQ(audio.shape(), (std::vector<int64_t>{1, 5 * 24000}));
    const auto length = int64_t(first.value().featureValue("audio_length_samples")->multiArray().value(0));
    EXPECT_GT(length, 0);
    // At 600 samples a frame, the 120000 samples of this variant have room for 200 frames.
    EXPECT_EQ(length % 600, 0) << "whole frames of 600 samples";
    const auto* samples = static_cast<const float*>(audio.data());
    float low = samples[0];
    float high = samples[0];
    for (int64_t i = 0; i < audio.count(); ++i) {
        // The finiteness check can't be left to the range below: std::min and std::max, called in
        // this argument order, keep the old value when the new one is NaN, so a NaN would go
        // unnoticed.
        ASSERT_TRUE(std::isfinite(samples[i])) << i;
        if (i >= length) {
            ASSERT_EQ(samples[i], 0.0f) << "padding at " << i;
        }
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
    }
    // Output of nothing but zeros would pass the checks in the loop, with low and high both 0;
    // this line rules it out.
    EXPECT_LT(low, high);
    const MultiArray again = second.value().featureValue("audio")->multiArray();
    EXPECT_EQ(std::memcmp(samples, again.data(), size_t(audio.count()) * sizeof(float)), 0);
}

TEST_F(KokoroModelTest, ConverterWritesBothVariantsTheVocabularyAndTheVoices)
{
    struct Variant {
        const char* folder;
        int64_t tokens;
        int64_t samples;
    };
    // The sample counts are the seconds in the folder names times 24000: 5 gives 120000 and 15
    // gives 360000. Only the declared shapes are checked here; no prediction is run.
    for (const Variant& v : {Variant{"kokoro_21_5s.mlmodelc", 124, 120000}, Variant{"kokoro_21_15s.mlmodelc", 249, 360000}}) {
        SCOPED_TRACE(v.folder);
        Result<Model> model = Model::load(python->path(std::string("out/") + v.folder));
        ASSERT_TRUE(model) << model.error().message;
        EXPECT_EQ(model.value().modelDescription().input("input_ids")->shape, (std::vector<int64_t>{1, v.tokens}));
        EXPECT_EQ(model.value().modelDescription().input("ref_s")->shape, (std::vector<int64_t>{1, 12}));
        EXPECT_EQ(model.value().modelDescription().output("audio")->shape, (std::vector<int64_t>{1, v.samples}));
    }
    EXPECT_TRUE(std::filesystem::exists(python->path("out/vocab_index.json")));
    EXPECT_TRUE(std::filesystem::exists(python->path("out/voices/af_tiny.json")));
}

// A converted file lacking a weight any graph reads, or holding one of another shape, is refused when
// it loads, naming the tensor, where a graph over it would abort the process at its first prediction.
TEST_F(KokoroModelTest, ModelWithAMissingOrMisshapedWeightIsRefused)
{
    struct Case {
        const char* flaw;      // as kokoro_model_reference.py takes it
        const char* expected;  // in the error message
    };
    // The cases alternate between a weight left out and one cut short by its last row, which shows
    // as 24 becoming 23, 32 becoming 31 or 4 becoming 3. They are spread over the text side,
    // prosody, decoder and generator, so that dropping the check for one of these parts fails a
    // case. The message uses the converted name, which can differ from the checkpoint's, as the
    // first case shows.
    const Case cases[] = {
        {"bert.encoder.albert_layer_groups.0.albert_layers.0.ffn.bias", "no weight bert.layer.ffn.bias"},
        {"predictor.lstm.weight_hh_l0[:-1]", "predictor.lstm.weight_hh_l0 is [23, 6], expected [24, 6]"},
        {"predictor.F0.1.pool.bias", "no weight predictor.F0.1.pool.bias"},
        {"predictor.N.0.norm1.fc.weight[:-1]", "predictor.N.0.norm1.fc.weight is [23, 6], expected [24, 6]"},
        {"decoder.asr_res.0.bias", "no weight decoder.asr_res.0.bias"},
        {"decoder.encode.norm2.fc.bias[:-1]", "decoder.encode.norm2.fc.bias is [31], expected [32]"},
        {"decoder.generator.noise_convs.1.bias", "no weight decoder.generator.noise_convs.1.bias"},
        {"decoder.generator.resblocks.4.adain2.0.fc.bias[:-1]", "decoder.generator.resblocks.4.adain2.0.fc.bias is [3], expected [4]"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].flaw);
        const std::string folder = python->path("flawed" + std::to_string(i));
        ASSERT_EQ(python->run("kokoro_model_reference.py", {folder, cases[i].flaw}), "");
        // Conversion of the flawed checkpoint has to succeed, since the refusal under test belongs
        // to loading.
        ASSERT_TRUE(findModelConverter("kokoro")->convert(folder + "/kokoro.pth", folder + "/out"));
        Result<Model> model = Model::load(folder + "/out/kokoro_21_5s.mlmodelc");
        ASSERT_FALSE(model);
        EXPECT_EQ(model.error().code, Error::Code::invalidModel);
        EXPECT_NE(model.error().message.find(cases[i].expected), std::string::npos) << model.error().message;
    }
}

// A file holding a weight in another type than 32-bit floats is refused when it loads, where the
// graphs' own kernels would read its half-size data as floats, past its end.
TEST_F(KokoroModelTest, ModelWithAWeightNotInFloatsIsRefused)
{
    const std::string model = python->path("half/kokoro_21_5s.mlmodelc");
    std::filesystem::create_directories(model);
    ggml_context* data = nullptr;
    // With no_alloc false and a context pointer given, gguf also reads the tensor data into a new
    // ggml context. That context is the caller's to free, separately from the gguf one.
    gguf_context* source = gguf_init_from_file(python->path("out/kokoro_21_5s.mlmodelc/coremldata.bin").c_str(), {false, &data});
    ASSERT_TRUE(source);
    // The same file with one weight turned into halves.
    const std::string name = "decoder.generator.conv_post.weight";
    // The context has room for exactly one tensor header and, with no_alloc true, allocates no
    // data. That is enough because a single tensor is replaced, and its data lives in the half
    // vector.
    ggml_init_params params{ggml_tensor_overhead(), nullptr, true};
    ggml_context* halves = ggml_init(params);
    gguf_context* copy = gguf_init_empty();
    gguf_set_kv(copy, source);
    // Declared outside the loop because the replaced tensor only points into it, and the bytes are
    // not read until the file is written.
    std::vector<ggml_fp16_t> half;
    for (int64_t i = 0; i < gguf_get_n_tensors(source); ++i) {
        ggml_tensor* tensor = ggml_get_tensor(data, gguf_get_tensor_name(source, i));
        if (tensor->name != name) {
            gguf_add_tensor(copy, tensor);
            continue;
        }
        half.resize(size_t(ggml_nelements(tensor)));
        ggml_fp32_to_fp16_row(static_cast<const float*>(tensor->data), half.data(), ggml_nelements(tensor));
        ggml_tensor* replaced = ggml_new_tensor(halves, GGML_TYPE_F16, ggml_n_dims(tensor), tensor->ne);
        ggml_set_name(replaced, tensor->name);
        // The name and data pointer are set before gguf_add_tensor, which takes its own copy of
        // the tensor's header; setting them afterwards would not reach the written file.
        replaced->data = half.data();
        gguf_add_tensor(copy, replaced);
    }
    // The outcome is kept and asserted only after the four frees, as a failing ASSERT returns at
    // once and would leak them. The write itself must come before the frees, because the copy
    // still points at tensor data held by the other contexts and the half vector.
    const bool written = gguf_write_to_file(copy, (model + "/coremldata.bin").c_str(), false);
    gguf_free(copy);
    gguf_free(source);
    ggml_free(halves);
    ggml_free(data);
    ASSERT_TRUE(written);
    Result<Model> loaded = Model::load(model);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code, Error::Code::invalidModel);
    EXPECT_NE(loaded.error().message.find("conv_post.weight is not stored as 32-bit floats"), std::string::npos) << loaded.error().message;
}

}
