/*
 * Runs diarisation models converted from PyTorch checkpoints and holds their outputs to arrays
 * computed in Python. The suite setup runs a script, converts the checkpoints it leaves into a
 * repository folder and reads its reference arrays; the tests then load models from that folder,
 * feed them slices of the arrays and compare. The script's folder, the arrays and the text of a
 * setup failure are static state shared by the tests, so setup has to finish before a test body
 * may touch them. Comparisons allow a small relative error, except where two results must agree
 * exactly.
 */
#include "PythonReference.h"

#include "mlrt/GgufFile.h"
#include "mlrt/MappedFile.h"
#include "mlrt/Model.h"
#include "mlrt/ModelSource.h"
#include "mlrt/diarisation/DiarisationConverter.h"
#include "mlrt/diarisation/LicensedSource.h"
#include "mlrt/diarisation/SegmentationConverter.h"
#include "mlrt/torch/NpzArchive.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace mlrt;

namespace {

// Random networks in the published layouts, their checkpoints and PyTorch's outputs, converted once.
struct DiarisationOracleTest : ::testing::Test {
    // The steps depend on each other: the converters read checkpoints from the script's folder,
    // and the tests read what the converters write. A failure is stored as text instead of
    // asserted here, so that SetUp can report it in each test.
    static void SetUpTestSuite()
    {
        python = new PythonReference;
        problem = python->run("diarisation_reference.py", {python->folder()});
        if (!problem.empty())
            return;
        const std::string repository = python->path("repository");
        // The braced list is built before the loop body starts, so all three conversions run even
        // if the first fails; the loop then keeps only the first message.
        for (Status done : {DiarisationConverter::convertSegmentation(python->path("segmentation.bin"), repository),
                            DiarisationConverter::convertEmbedding(python->path("embedding.bin"), repository),
                            DiarisationConverter::convertPlda(python->folder(), repository)})
            if (!done && problem.empty())
                problem = done.error().message;
        auto arrays = NpzArchive::open(python->path("reference.npz"));
        if (!arrays)
            problem = arrays.error().message;
        else
            reference = new std::map<std::string, StoredTensor>(arrays.value());
    }
    // Deleting a null pointer does nothing, so this also works after setup stopped before it had
    // read the arrays.
    static void TearDownTestSuite()
    {
        delete reference;
        delete python;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a test never reaches
    // values() while the reference pointer is still null.
    void SetUp() override { ASSERT_EQ(problem, ""); }

    // Throws std::out_of_range if the archive has no array of that name. The result is a fresh
    // vector, so tests keep it in a local while they use pointers into it.
    static std::vector<float> values(const std::string& name) { return reference->at(name).toFloat(); }
    static std::string model(const std::string& name) { return python->path("repository/" + name); }
    static std::string offline(const std::string& name) { return python->path("repository/speaker-diarization-offline/" + name); }

    // Copies as many floats as the shape holds, so data must point at no fewer. It may point into
    // the middle of a larger array, which is how tests pick a window or a row.
    static MultiArray array(std::vector<int64_t> shape, const float* data)
    {
        MultiArray made = MultiArray::make(shape, ElementType::float32).value();
        std::memcpy(made.data(), data, size_t(made.count()) * sizeof(float));
        return made;
    }

    // Loads the model anew on each call, so consecutive predictions share no Model object. Tests
    // that need one model across several predictions load it themselves.
    static std::vector<float> predict(const std::string& path, std::map<std::string, MultiArray> inputs, const std::string& output)
    {
        Result<Model> loaded = Model::load(path);
        // GoogleTest's ASSERT macros work only in functions returning void; here EXPECT records
        // the failure and the check below leaves the function.
        EXPECT_TRUE(loaded) << loaded.error().message;
        if (!loaded)
            return {};
        std::map<std::string, FeatureValue> features;
        for (auto& [name, value] : inputs)
            features.emplace(name, FeatureValue(value));
        Result<DictionaryFeatureProvider> result = loaded.value().predict(DictionaryFeatureProvider(features));
        EXPECT_TRUE(result) << result.error().message;
        if (!result)
            return {};
        // The copy below reads the output as one packed run of 32-bit floats and drops its shape,
        // so callers index by row and column themselves.
        const MultiArray out = result.value().featureValue(output)->multiArray();
        std::vector<float> flat(size_t(out.count()));
        std::memcpy(flat.data(), out.data(), flat.size() * sizeof(float));
        return flat;
    }

    static inline PythonReference* python = nullptr;
    // Empty means that setup succeeded.
    static inline std::string problem;
    static inline std::map<std::string, StoredTensor>* reference = nullptr;
};

// Largest difference relative to the reference's largest magnitude.
double relativeError(const std::vector<float>& actual, const float* expected, size_t count)
{
    double difference = 0.0;
    double scale = 0.0;
    for (size_t i = 0; i < count; ++i) {
        // Errors are judged against the largest reference value, not each against its own: with a
        // largest magnitude of 4, an error of 0.0002 on any element gives 0.00005 and passes.
        difference = std::max(difference, std::abs(double(actual[i]) - expected[i]));
        scale = std::max(scale, std::abs(double(expected[i])));
    }
    // The floor avoids dividing by zero when the reference is all zeros; a difference of 1e-6 then
    // counts as 1e6 and fails.
    return actual.size() == count ? difference / std::max(scale, 1e-12) : INFINITY;
}

// A bound on relativeError, hence a fraction of the reference's largest magnitude and not an
// absolute difference.
constexpr double tolerance = 1e-4;

// Decodes base64 into floats in the machine's byte order. On a little-endian machine "AACAPw=="
// gives the bytes 00 00 80 3f, which is 1.0f.
std::vector<float> decodeFloats(const std::string& text)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        // Characters outside the alphabet, such as the = padding and line breaks, are skipped.
        const size_t value = alphabet.find(c);
        if (value == std::string::npos)
            continue;
        // At most 6 bits wait here before a character adds 6 more, so 32 bits are plenty; bits
        // already used shift out at the top or are masked off below.
        buffer = buffer << 6 | uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += char((buffer >> bits) & 0xff);
        }
    }
    // The division rounds down, so one to three trailing bytes that do not fill a float are
    // dropped.
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}
// Samples in one row of audio. Tests that use a batch of three read three consecutive rows, 480000
// samples, from the reference audio.
constexpr int64_t window = 160000;

TEST_F(DiarisationOracleTest, SegmentationMatchesPyTorchForOneWindowAndABatch)
{
    const std::vector<float> audio = values("audio");
    const std::vector<float> segments = values("segments");
    const std::vector<float> one =
        predict(model("pyannote_segmentation.mlmodelc"), {{"audio", array({1, 1, window}, audio.data())}}, "segments");
    // This model saw only the first window, so only the first 589 * 7 = 4123 reference values
    // apply; the batch below is compared with the whole array.
    EXPECT_LT(relativeError(one, segments.data(), 589 * 7), tolerance);
    const std::vector<float> batch =
        predict(offline("Segmentation.mlmodelc"), {{"audio", array({3, 1, window}, audio.data())}}, "segments");
    EXPECT_LT(relativeError(batch, segments.data(), segments.size()), tolerance);
}

TEST_F(DiarisationOracleTest, SegmentationRefusesBatchesBeyondThirtyTwo)
{
    Result<Model> loaded = Model::load(offline("Segmentation.mlmodelc"));
    ASSERT_TRUE(loaded);
    // One row more than the limit, with the other dimensions the same as in the accepted batch
    // above, so the batch size is what the model has to object to. The refusal must come from
    // predict, as loading has to succeed.
    std::vector<float> zeros(size_t(33 * window));
    Result<DictionaryFeatureProvider> result =
        loaded.value().predict(DictionaryFeatureProvider({{"audio", FeatureValue(array({33, 1, window}, zeros.data()))}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, Error::Code::invalidInput);
}

TEST_F(DiarisationOracleTest, FbankMatchesKaldiFeaturesOfTorchaudio)
{
    const std::vector<float> audio = values("audio");
    const std::vector<float> fbank = values("fbank");
    // Windows go through one at a time. Window i starts at sample i * 160000 in the audio and at
    // value i * 79840 in the features, which hold 998 frames of 80 values each.
    for (int64_t i = 0; i < 3; ++i) {
        const std::vector<float> features =
            predict(offline("FBank.mlmodelc"), {{"audio", array({1, 1, window}, audio.data() + i * window)}}, "fbank_features");
        EXPECT_LT(relativeError(features, fbank.data() + i * 998 * 80, 998 * 80), tolerance) << "window " << i;
    }
}

TEST_F(DiarisationOracleTest, EmbeddingFromFeaturesMatchesAndZeroWeightsGiveTheBias)
{
    const std::vector<float> fbank = values("fbank");
    const std::vector<float> masks = values("masks");
    const std::vector<float> expected = values("speaker_embeddings");
    // The model takes a single row here, so features and mask are cut from the reference at the
    // same row index to stay paired.
    for (int64_t row : {0, 1, 2}) {
        const std::vector<float> embedding = predict(offline("Embedding.mlmodelc"),
                                                     {{"fbank_features", array({1, 998, 80}, fbank.data() + row * 998 * 80)},
                                                      {"weights", array({1, 589}, masks.data() + row * 589)}},
                                                     "embedding");
        // A result that is merely the stored bias involves no rounding, so row 1 must match
        // exactly; the other rows pass through the whole network and get the tolerance.
        if (row == 1)
            EXPECT_EQ(embedding, std::vector<float>(expected.begin() + 256, expected.begin() + 512));
        else
            EXPECT_LT(relativeError(embedding, expected.data() + row * 256, 256), tolerance) << "row " << row;
    }
}

TEST_F(DiarisationOracleTest, EmbeddingFromWaveformWithMaskMatchesPerRow)
{
    const std::vector<float> audio = values("audio");
    const std::vector<float> masks = values("masks");
    const std::vector<float> expected = values("speaker_embeddings");
    const std::vector<float> embeddings = predict(
        model("wespeaker_v2.mlmodelc"),
        {{"waveform", array({3, window}, audio.data())}, {"mask", array({3, 589}, masks.data())}}, "embedding");
    // Fatal, because the slices below would run past the end of a shorter vector.
    ASSERT_EQ(embeddings.size(), 3u * 256);
    // Each row is measured against its own largest value, so a row of large values cannot hide an
    // error in a row of small ones.
    EXPECT_LT(relativeError({embeddings.begin(), embeddings.begin() + 256}, expected.data(), 256), tolerance);
    EXPECT_TRUE(std::equal(embeddings.begin() + 256, embeddings.begin() + 512, expected.begin() + 256));
    EXPECT_LT(relativeError({embeddings.begin() + 512, embeddings.end()}, expected.data() + 512, 256), tolerance);
}

// The diarisers pass one window once per speaker: rows of equal audio share one trunk run, and each
// row must still equal the embedding of that audio and mask predicted alone.
TEST_F(DiarisationOracleTest, EmbeddingOfRepeatedAudioEqualsEachRowPredictedAlone)
{
    const std::vector<float> audio = values("audio");
    const std::vector<float> masks = values("masks");
    // Weights rising from 0 to 588/589 cover fractional masks. The reference has no embedding for
    // them, so this row is checked only against its own single prediction.
    std::vector<float> ramp(589);
    for (size_t t = 0; t < ramp.size(); ++t)
        ramp[t] = float(t) / float(ramp.size());
    // These point into masks and ramp, which must stay alive and keep their size while the
    // pointers are in use.
    const std::vector<const float*> rowMasks{masks.data(), masks.data() + 2 * 589, ramp.data()};
    std::vector<float> repeated;
    std::vector<float> batchMasks;
    for (const float* mask : rowMasks) {
        repeated.insert(repeated.end(), audio.begin(), audio.begin() + window);
        batchMasks.insert(batchMasks.end(), mask, mask + 589);
    }
    const std::vector<float> together = predict(
        model("wespeaker_v2.mlmodelc"), {{"waveform", array({3, window}, repeated.data())}, {"mask", array({3, 589}, batchMasks.data())}},
        "embedding");
    ASSERT_EQ(together.size(), 3u * 256);
    for (size_t row = 0; row < rowMasks.size(); ++row) {
        // The batch stays at three rows. The row under test sits in slot 0 with the first window,
        // while slots 1 and 2 carry the next two windows under zero masks.
        std::vector<float> alone(3 * 589, 0.0f);
        std::copy_n(rowMasks[row], 589, alone.begin());
        const std::vector<float> single = predict(model("wespeaker_v2.mlmodelc"),
                                                  {{"waveform", array({3, window}, audio.data())}, {"mask", array({3, 589}, alone.data())}},
                                                  "embedding");
        ASSERT_EQ(single.size(), 3u * 256);
        // Exact equality, since sharing the trunk must not change the result at all.
        EXPECT_TRUE(std::equal(single.begin(), single.begin() + 256, together.begin() + row * 256)) << "row " << row;
    }
    // The comparisons above would also pass if both paths were wrong in the same way; this ties
    // the first row to PyTorch.
    EXPECT_LT(relativeError({together.begin(), together.begin() + 256}, values("speaker_embeddings").data(), 256), tolerance);
}

// One loaded model fed features that change between predictions must never pool a stale trunk output.
TEST_F(DiarisationOracleTest, EmbeddingFollowsFeaturesThatChangeBetweenPredictions)
{
    const std::vector<float> fbank = values("fbank");
    const std::vector<float> masks = values("masks");
    const std::vector<float> expected = values("speaker_embeddings");
    Result<Model> loaded = Model::load(offline("Embedding.mlmodelc"));
    ASSERT_TRUE(loaded) << loaded.error().message;
    // Picks features and mask independently, so either can change while the other stays, and runs
    // them through the one loaded model.
    auto embed = [&](int64_t featuresRow, int64_t maskRow) {
        const DictionaryFeatureProvider inputs({{"fbank_features", FeatureValue(array({1, 998, 80}, fbank.data() + featuresRow * 998 * 80))},
                                                {"weights", FeatureValue(array({1, 589}, masks.data() + maskRow * 589))}});
        Result<DictionaryFeatureProvider> result = loaded.value().predict(inputs);
        EXPECT_TRUE(result) << result.error().message;
        const MultiArray out = result.value().featureValue("embedding")->multiArray();
        return std::vector<float>(static_cast<const float*>(out.data()), static_cast<const float*>(out.data()) + 256);
    };
    // The steps change only the mask, then only the features, then go back to the first pair,
    // which must give its first result again within the tolerance.
    const struct {
        int64_t features;
        int64_t mask;
    } sequence[] = {{0, 0}, {0, 2}, {2, 2}, {0, 0}};
    for (const auto& step : sequence) {
        const std::vector<float> embedding = embed(step.features, step.mask);
        // The reference holds embeddings only for matching rows. The mixed pair is compared with a
        // freshly loaded model instead, which has no earlier output to reuse, and must equal it
        // exactly.
        if (step.features == step.mask)
            EXPECT_LT(relativeError(embedding, expected.data() + step.mask * 256, 256), tolerance)
                << "features " << step.features << ", mask " << step.mask;
        else
            EXPECT_EQ(embedding, predict(offline("Embedding.mlmodelc"),
                                         {{"fbank_features", array({1, 998, 80}, fbank.data() + step.features * 998 * 80)},
                                          {"weights", array({1, 589}, masks.data() + step.mask * 589)}},
                                         "embedding"));
    }
}

TEST_F(DiarisationOracleTest, PldaRhoMatchesUpToTheSignOfEachDimension)
{
    const std::vector<float> embeddings = values("embeddings");
    const std::vector<float> expected = values("rho");
    const std::vector<float> rho = predict(offline("PldaRho.mlmodelc"), {{"embeddings", array({5, 256}, embeddings.data())}}, "rho");
    ASSERT_EQ(rho.size(), expected.size());
    std::vector<float> aligned = rho;
    for (size_t column = 0; column < 128; ++column) {
        // The sign of the summed products tells whether a column is flipped as a whole: 2, -1
        // against -2, 1 sums to -5, so the column is negated. Errors in single rows survive this
        // and still fail below.
        double agreement = 0.0;
        for (size_t row = 0; row < 5; ++row)
            agreement += double(rho[row * 128 + column]) * expected[row * 128 + column];
        if (agreement < 0)
            for (size_t row = 0; row < 5; ++row)
                aligned[row * 128 + column] = -aligned[row * 128 + column];
    }
    EXPECT_LT(relativeError(aligned, expected.data(), expected.size()), tolerance);

    std::ifstream file(python->path("repository/plda-parameters.json"));
    const nlohmann::json parameters = nlohmann::json::parse(file);
    ASSERT_TRUE(parameters["tensors"]["psi"]["data_base64"].is_string());
    // The JSON stores the tensor as base64 text. It is compared with psi directly, without the
    // sign alignment that rho needs.
    const std::vector<float> variances = decodeFloats(parameters["tensors"]["psi"]["data_base64"].get<std::string>());
    const std::vector<float> psi = values("psi");
    EXPECT_LT(relativeError(variances, psi.data(), psi.size()), tolerance);
}

TEST_F(DiarisationOracleTest, ConvertedModelsRecordTheirSourceAndLicence)
{
    Result<GgufFile> file = GgufFile::open(offline("Embedding.mlmodelc/coremldata.bin"));
    ASSERT_TRUE(file);
    Result<MappedFile> checkpoint = MappedFile::open(python->path("embedding.bin"));
    ASSERT_TRUE(checkpoint);
    // The digest is worked out again from the checkpoint itself, so the recorded value is checked
    // against the file that was converted.
    Result<ModelSource> digest = ModelSource::of(python->path("embedding.bin"), checkpoint.value().data(), checkpoint.value().size());
    ASSERT_TRUE(digest);
    EXPECT_EQ(file.value().string(ModelSource::sha256Key), digest.value().sha256);
    // The bare file name, although the converter was given the full path.
    EXPECT_EQ(file.value().string(ModelSource::fileKey), "embedding.bin");
    EXPECT_EQ(file.value().string(LicensedSource::licenceKey), "CC-BY-4.0");
    // A second model with a different licence shows that the entry depends on the model.
    Result<GgufFile> segmentation = GgufFile::open(model("pyannote_segmentation.mlmodelc/coremldata.bin"));
    ASSERT_TRUE(segmentation);
    EXPECT_EQ(segmentation.value().string(LicensedSource::licenceKey), "MIT");
}

TEST_F(DiarisationOracleTest, CheckpointOfAnotherNetworkIsRefusedByName)
{
    // An embedding checkpoint goes to the segmentation converter. The message has to name a tensor
    // that the segmentation network needs, so that the user can tell which network was expected.
    Status converted = SegmentationConverter::convert(python->path("embedding.bin"), python->path("wrong.mlmodelc"), false);
    ASSERT_FALSE(converted);
    EXPECT_NE(converted.error().message.find("sincnet.conv1d.0.filterbank.low_hz_"), std::string::npos)
        << converted.error().message;
}

}
