// The Parakeet families against whisper.cpp's own Parakeet code on the same generated weights.
#include "ParakeetModelSet.h"
#include "ParakeetReference.h"
#include "ParakeetTestFile.h"
#include "TempFolder.h"

#include "mlrt/Model.h"
#include "mlrt/parakeet/ParakeetConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>

using namespace mlrt;

namespace {

constexpr int threads = 2;
// Samples per mel frame; n samples give n / hop + 1 frames.
constexpr int hop = 160;

// Reads count() floats straight from the start of the storage, so it suits contiguous float32
// arrays and not strided views.
std::vector<float> values(const MultiArray& array)
{
    const auto* data = static_cast<const float*>(array.data());
    return std::vector<float>(data, data + array.count());
}

// The first index of the largest value, and how far the runner-up trails it.
std::pair<int, float> best(const float* values, int count)
{
    int top = 0;
    for (int i = 1; i < count; ++i)
        if (values[i] > values[top])
            top = i;
    // Stays infinite when there is a single value. For {1, 3, 2.5} the result is index 1 with a
    // margin of 0.5; a tie for the top gives a margin of 0, which callers treat as undecided.
    float margin = INFINITY;
    for (int i = 0; i < count; ++i)
        if (i != top)
            margin = std::min(margin, values[top] - values[i]);
    return {top, margin};
}

// A tiny model in whisper.cpp's file and in our four converted folders, made once per weight type.
struct ConvertedModel {
    // Declared first and therefore destroyed last, after the reference and the models that were
    // loaded from it.
    TempFolder folder;
    ParakeetTestFile file;
    // A constructor has no return value to fail with, so the first failure is kept here and the
    // remaining steps are skipped. Empty means that both sides are ready.
    std::string problem;
    std::unique_ptr<ParakeetReference> reference;
    std::optional<ParakeetModelSet> models;

    explicit ConvertedModel(ggml_type weightType)
    {
        file.weightType = weightType;
        file.seed = weightType == GGML_TYPE_F16 ? 7 : 3;
        const std::string path = folder.file("tiny-parakeet.bin");
        if (!file.write(path)) {
            problem = "the test model could not be written";
            return;
        }
        if (Status converted = ParakeetConverter::convert(path, folder.file("converted")); !converted) {
            problem = converted.error().message;
            return;
        }
        // Opens the same file the converter has just read, so both sides start from the same
        // weights and a difference in results comes from the computation or the conversion.
        reference = ParakeetReference::open(path, threads);
        if (!reference) {
            problem = "whisper.cpp did not load the test model";
            return;
        }
        models = ParakeetModelSet::load(folder.file("converted"), threads, problem);
    }

    const ParakeetHyperParameters& parameters() const { return file.parameters; }
    // These accessors dereference without a check and rely on SetUp having found `problem` empty.
    const Model& preprocessor() const { return *models->preprocessor; }
    const Model& encoder() const { return *models->encoder; }
    const Model& joint() const { return *models->joint; }
    DictionaryFeatureProvider mel(const std::vector<float>& audio, size_t total) const { return models->mel(audio, total); }
    Result<DictionaryFeatureProvider> predictStep(int token, const MultiArray& hidden, const MultiArray& cell) const
    {
        return models->predictStep(token, hidden, cell);
    }
    ParakeetModelSet::Search search() const
    {
        // Blank is the id just past the vocabulary, which makes vocabularySize + 1 token classes
        // in all.
        return {parameters().vocabularySize, parameters().maxSymbols, file.durations};
    }
};

// Both models are built on the first call, whichever type is asked for, and live until the program
// ends. Tests therefore share them, including what the reference keeps from one call to the next,
// so each test runs the reference steps it depends on itself.
ConvertedModel& modelFor(ggml_type type)
{
    static ConvertedModel f32(GGML_TYPE_F32);
    static ConvertedModel f16(GGML_TYPE_F16);
    return type == GGML_TYPE_F16 ? f16 : f32;
}

class ParakeetOracleTest : public ::testing::TestWithParam<ggml_type> {
protected:
    // A fatal failure here makes GoogleTest skip the test body, which would otherwise dereference
    // models that were not loaded.
    void SetUp() override { ASSERT_EQ(model().problem, ""); }
    ConvertedModel& model() const { return modelFor(GetParam()); }
    bool isHalf() const { return GetParam() == GGML_TYPE_F16; }
};

TEST_P(ParakeetOracleTest, PreprocessorMatchesTheReferenceWhateverThePadding)
{
    // Deliberately not a multiple of the hop: 1250 hops cover 200000 samples and 3 are left over,
    // giving 1251 frames.
    const std::vector<float> audio = speechLike(200003, 11);
    int frames = 0;
    const std::vector<float> reference = model().reference->mel(audio, frames);
    ASSERT_EQ(frames, 200003 / hop + 1);
    const int64_t mels = model().parameters().melCount;

    std::vector<std::vector<float>> runs;
    // The two paddings make arrays of 1501 and 2001 frames, while "mel_length" must stay at 1251
    // for both.
    for (size_t total : {size_t(240000), size_t(320000)}) {
        const DictionaryFeatureProvider out = model().mel(audio, total);
        const MultiArray mel = *out.multiArray("mel");
        ASSERT_EQ(mel.shape(), (std::vector<int64_t>{1, mels, int64_t(total / hop + 1)}));
        EXPECT_EQ(out.multiArray("mel_length")->value(0), frames);
        const int64_t width = mel.shape()[2];
        double worst = 0;
        std::vector<float> valid;
        for (int64_t m = 0; m < mels; ++m) {
            for (int64_t i = 0; i < width; ++i) {
                const float ours = float(mel.value(m * width + i));
                // Frames beyond the audio must be exactly zero, although the samples there are
                // noise.
                if (i >= frames) {
                    ASSERT_EQ(ours, 0.0f) << "mel " << m << " frame " << i;
                    continue;
                }
                // The layouts are transposed: ours keeps all frames of one mel band together, the
                // reference all bands of one frame.
                worst = std::max(worst, std::abs(double(ours) - reference[size_t(i * mels + m)]));
                valid.push_back(ours);
            }
        }
        EXPECT_LE(worst, 1e-4) << total << " samples";
        runs.push_back(valid);
    }
    // Exact equality, not a tolerance: the amount of padding may not change even the last bit of a
    // valid frame.
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_P(ParakeetOracleTest, PreprocessorGivesSilenceForAudioTooShortToNormalise)
{
    const std::vector<float> audio = speechLike(400, 5);
    // All are under two hops. The first three give 1 frame and 319 gives 319 / 160 + 1 = 2.
    for (size_t length : {size_t(0), size_t(1), size_t(159), size_t(319)}) {
        const DictionaryFeatureProvider out = model().mel(std::vector<float>(audio.begin(), audio.begin() + long(length)), 4000);
        const MultiArray mel = *out.multiArray("mel");
        EXPECT_EQ(out.multiArray("mel_length")->value(0), double(length / hop + 1));
        // Runs over the full width of 4000 / 160 + 1 = 26 frames, so noise from the padding would
        // show up as well.
        for (int64_t i = 0; i < mel.count(); ++i)
            ASSERT_EQ(mel.value(i), 0.0) << length << " samples, element " << i;
    }
    // One sample more than the longest silent case makes 320, two full hops and 3 frames, and from
    // there the output has to follow the reference again.
    int frames = 0;
    const std::vector<float> reference = model().reference->mel(std::vector<float>(audio.begin(), audio.begin() + 320), frames);
    const MultiArray mel = *model().mel(std::vector<float>(audio.begin(), audio.begin() + 320), 4000).multiArray("mel");
    const int64_t width = mel.shape()[2];
    for (int64_t m = 0; m < model().parameters().melCount; ++m)
        for (int64_t i = 0; i < frames; ++i)
            EXPECT_NEAR(mel.value(m * width + i), reference[size_t(i * model().parameters().melCount + m)], 1e-4);
}

TEST_P(ParakeetOracleTest, PreprocessorRefusesALengthOutsideTheAudio)
{
    // One below the smallest valid length and one above the 1000 samples given. Both must come
    // back as an error and not be clamped.
    for (double length : {-1.0, 1001.0}) {
        auto result = model().preprocessor().predict(DictionaryFeatureProvider(
            {{"audio_signal", FeatureValue(floatArray(std::vector<float>(1000, 0.1f), {1, 1000}))},
             {"audio_length", FeatureValue(intArray(length))}}));
        ASSERT_FALSE(result) << length;
        EXPECT_EQ(result.error().code, Error::Code::invalidInput);
    }
}

TEST_P(ParakeetOracleTest, EncoderMatchesTheReferenceWhateverThePadding)
{
    const std::vector<float> audio = speechLike(40000, 21);
    int melFrames = 0;
    const std::vector<float> mel = model().reference->mel(audio, melFrames);
    int frames = 0;
    // Takes no mel as an argument: it encodes the one the reference computed in the call just
    // above, so the two calls must stay in this order.
    const std::vector<float> reference = model().reference->encode(frames);
    // Eight mel frames make one output frame, rounded up: 251 mel frames for 40000 samples give
    // 258 / 8 = 32.
    ASSERT_EQ(frames, (melFrames + 7) / 8);
    const int64_t mels = model().parameters().melCount;
    const int64_t state = model().parameters().audioState;

    std::vector<std::vector<float>> runs;
    // The widths become 251, 288 and 451, so the output arrays are 32, 36 and 57 frames wide while
    // "encoder_length" has to remain 32.
    for (int64_t extra : {0, 37, 200}) {
        // Frames past "mel_length" hold noise the encoder must not see.
        const int64_t width = melFrames + extra;
        std::vector<float> input = randomValues(size_t(mels * width), 5, 3.0f);
        // Overwrites the start of each band with the reference's mel, transposed from frame order
        // to band order. Using the reference's mel keeps differences in our preprocessor out of
        // this comparison.
        for (int64_t m = 0; m < mels; ++m)
            for (int64_t i = 0; i < melFrames; ++i)
                input[size_t(m * width + i)] = mel[size_t(i * mels + m)];
        auto out = model().encoder().predict(DictionaryFeatureProvider(
            {{"mel", FeatureValue(floatArray(input, {1, mels, width}))}, {"mel_length", FeatureValue(intArray(melFrames))}}));
        ASSERT_TRUE(out) << out.error().message;
        const MultiArray encoded = *out.value().multiArray("encoder");
        const int64_t outFrames = (width + 7) / 8;
        ASSERT_EQ(encoded.shape(), (std::vector<int64_t>{1, state, outFrames}));
        EXPECT_EQ(out.value().multiArray("encoder_length")->value(0), frames);
        std::vector<float> valid;
        for (int64_t c = 0; c < state; ++c)
            for (int64_t t = 0; t < frames; ++t) {
                const float ours = float(encoded.value(c * outFrames + t));
                const float theirs = reference[size_t(t * state + c)];
                // Absolute up to a magnitude of 1 and relative beyond it: a value of 50 may be off
                // by 0.005.
                ASSERT_LE(std::abs(ours - theirs), 1e-4 * std::max(1.0f, std::abs(theirs))) << "channel " << c << " frame " << t;
                valid.push_back(ours);
            }
        runs.push_back(valid);
    }
    // Runs that differ only in padding are held ten times closer to each other than to the
    // reference, though not to the exact bits.
    for (size_t run = 1; run < runs.size(); ++run)
        for (size_t i = 0; i < runs[0].size(); ++i)
            ASSERT_NEAR(runs[run][i], runs[0][i], 1e-5 * std::max(1.0f, std::abs(runs[0][i])));
}

TEST_P(ParakeetOracleTest, EncoderRefusesInputItCannotTake)
{
    // The first case has a consistent length but is one mel frame too long: 65537 frames give
    // 65544 / 8 = 8193 output frames. The other two keep a small array and put the length one past
    // its end and below zero.
    struct Case {
        int64_t width;
        double melLength;
    };
    const int64_t mels = model().parameters().melCount;
    // Past 8192 output frames attention would no longer be over the whole input; a length past the mel.
    for (const Case& c : {Case{8192 * 8 + 1, 8192 * 8 + 1}, Case{80, 81}, Case{80, -1}}) {
        auto out = model().encoder().predict(DictionaryFeatureProvider(
            {{"mel", FeatureValue(MultiArray::make({1, mels, c.width}, ElementType::float32).value())},
             {"mel_length", FeatureValue(intArray(c.melLength))}}));
        ASSERT_FALSE(out) << c.width << " " << c.melLength;
        EXPECT_EQ(out.error().code, Error::Code::invalidInput);
    }
}

TEST_P(ParakeetOracleTest, DecoderStepMatchesTheReference)
{
    const ParakeetHyperParameters& p = model().parameters();
    const size_t stateSize = size_t(p.predictionLayers * p.predictionDim);
    const float tolerance = isHalf() ? 1e-3f : 1e-5f;
    struct Case {
        int token;
        float spread;
    };
    for (const Case& c : {Case{p.vocabularySize, 0.0f}, Case{0, 0.5f}, Case{p.vocabularySize / 2, 1.0f}, Case{p.vocabularySize, 2.0f}}) {
        // Neighbouring seeds give the hidden and cell states different values, so mixing the two
        // up would show.
        const std::vector<float> hidden = randomValues(stateSize, uint32_t(c.token) + 1, c.spread);
        const std::vector<float> cell = randomValues(stateSize, uint32_t(c.token) + 2, c.spread);
        // The reference takes the state as flat vectors of layers times dimension; the arrays
        // below hold the same floats in the same order, with a batch axis of 1 between.
        const ParakeetReference::PredictionStep reference = model().reference->predict(c.token, hidden, cell);
        // The state arrays are passed as they would be when a caller feeds a step's outputs back in.
        const MultiArray h = floatArray(hidden, {p.predictionLayers, 1, p.predictionDim});
        const MultiArray cs = floatArray(cell, {p.predictionLayers, 1, p.predictionDim});
        auto out = model().predictStep(c.token, h, cs);
        ASSERT_TRUE(out) << out.error().message;
        const std::pair<const char*, const std::vector<float>*> expected[] = {
            {"decoder", &reference.projection}, {"h_out", &reference.hidden}, {"c_out", &reference.cell}};
        for (const auto& [name, theirs] : expected) {
            const std::vector<float> ours = values(*out.value().multiArray(name));
            ASSERT_EQ(ours.size(), theirs->size()) << name;
            for (size_t i = 0; i < ours.size(); ++i)
                ASSERT_NEAR(ours[i], (*theirs)[i], tolerance) << name << " " << i << " token " << c.token;
        }
        // Without output backings a step must leave its inputs alone. Writing in place is
        // something the caller has to ask for, as the next test does.
        EXPECT_EQ(values(h), hidden) << "the inputs stay as they were";
    }
}

TEST_P(ParakeetOracleTest, DecoderWritesItsNewStateIntoTheArraysItRead)
{
    const ParakeetHyperParameters& p = model().parameters();
    const size_t stateSize = size_t(p.predictionLayers * p.predictionDim);
    const std::vector<int64_t> shape{p.predictionLayers, 1, p.predictionDim};
    const MultiArray hidden = floatArray(randomValues(stateSize, 3, 0.5f), shape);
    const MultiArray cell = floatArray(randomValues(stateSize, 4, 0.5f), shape);
    // Copies, not views: the arrays themselves are overwritten further down.
    const std::vector<float> hiddenBefore = values(hidden);
    const std::vector<float> cellBefore = values(cell);
    const DictionaryFeatureProvider inputs({{"targets", FeatureValue(intArray(5, {1, 1}))}, {"target_length", FeatureValue(intArray(1))},
                                            {"h_in", FeatureValue(hidden)}, {"c_in", FeatureValue(cell)}});
    // Has to run before the in-place call, while the inputs still hold the old state; its separate
    // outputs are the expected values.
    const DictionaryFeatureProvider apart = model().models->decoder->predict(inputs).value();

    // A backing of another shape writes nothing.
    const MultiArray wrong = MultiArray::make({1, p.predictionDim}, ElementType::float32).value();
    // The backing for "h_out" is a good one and just "c_out" is wrong, so an untouched `hidden`
    // shows that the refusal comes before any output is written.
    auto refused = model().models->decoder->predict(inputs, PredictionOptions{{{"h_out", hidden}, {"c_out", wrong}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Error::Code::invalidInput);
    EXPECT_EQ(values(hidden), hiddenBefore);

    // The same arrays serve as input and output. This works only if the decoder no longer needs an
    // old state value once it has written over it.
    auto inPlace = model().models->decoder->predict(inputs, PredictionOptions{{{"h_out", hidden}, {"c_out", cell}}});
    ASSERT_TRUE(inPlace) << inPlace.error().message;
    // The returned feature has to be the caller's own storage, not a copy with equal content.
    EXPECT_EQ(inPlace.value().multiArray("h_out")->storageId(), hidden.storageId());
    EXPECT_EQ(values(hidden), values(*apart.multiArray("h_out")));
    EXPECT_EQ(values(cell), values(*apart.multiArray("c_out")));
    EXPECT_EQ(values(*inPlace.value().multiArray("decoder")), values(*apart.multiArray("decoder")));
    // Guards against an empty success: had the step changed nothing, the comparisons above could
    // not show that a new state was written.
    EXPECT_NE(values(cell), cellBefore);
}

TEST_P(ParakeetOracleTest, DecoderRefusesATokenOutsideTheVocabulary)
{
    const ParakeetHyperParameters& p = model().parameters();
    const MultiArray zeros = MultiArray::make({p.predictionLayers, 1, p.predictionDim}, ElementType::float32).value();
    // Ids run from 0 to vocabularySize inclusive, because the last one is blank, so the first id
    // too high is vocabularySize + 1.
    for (int token : {-1, p.vocabularySize + 1}) {
        auto out = model().predictStep(token, zeros, zeros);
        ASSERT_FALSE(out) << token;
        EXPECT_EQ(out.error().code, Error::Code::invalidInput);
    }
}

TEST_P(ParakeetOracleTest, JointMatchesTheReferenceOnStridedFrames)
{
    const ParakeetHyperParameters& p = model().parameters();
    const std::vector<float> audio = speechLike(24000, 31);
    // The total equals the audio's length, so there is no padding here. The 151 mel frames become
    // 158 / 8 = 19 encoder frames.
    const DictionaryFeatureProvider mel = model().mel(audio, 24000);
    int frames = 0;
    // Run for what the reference keeps: joint(t, ...) below is given only a frame number and reads
    // that frame from the reference's own encoder pass. The frame count set here is replaced by
    // the encoder's on the next call.
    model().reference->mel(audio, frames);
    model().reference->encode(frames);
    auto encoded = model().encoder().predict(mel);
    ASSERT_TRUE(encoded) << encoded.error().message;
    const MultiArray encoder = *encoded.value().multiArray("encoder");
    const int64_t width = encoder.shape()[2];
    const int tokens = p.vocabularySize + 1;
    int compared = 0;
    for (int t = 0; t < frames; ++t) {
        for (uint32_t seed : {1u, 2u}) {
            // The seeds are 100 + t and 200 + t, which do not meet for 19 frames, so each
            // comparison has its own projection.
            const std::vector<float> projection = randomValues(size_t(p.predictionDim), seed * 100 + uint32_t(t), 1.0f);
            const std::vector<float> logProbs = model().reference->joint(t, projection);
            // One frame of "encoder" read where it lies: a column of the [1, state, T] array.
            const MultiArray frame = encoder.view({1, p.audioState, 1}, t, {p.audioState * width, width, 1}).value();
            auto out = model().joint().predict(DictionaryFeatureProvider(
                {{"encoder_step", FeatureValue(frame)}, {"decoder_step", FeatureValue(floatArray(projection, {1, p.predictionDim, 1}))}}));
            ASSERT_TRUE(out) << out.error().message;
            // The reference returns one row: first a score for each token including blank, then
            // one for each duration. The two parts are judged separately.
            const auto [token, tokenMargin] = best(logProbs.data(), tokens);
            const auto [duration, durationMargin] = best(logProbs.data() + tokens, p.durationCount);
            // When the two best scores nearly tie, a rounding difference may pick either one, so
            // such a frame proves nothing and is passed over.
            if (tokenMargin >= 1e-4f) {
                EXPECT_EQ(out.value().multiArray("token_id")->value(0), token) << "frame " << t;
                double sum = 0;
                // Dividing by the sum over the tokens gives a probability among tokens alone,
                // whatever constant the log scores were shifted by.
                for (int i = 0; i < tokens; ++i)
                    sum += std::exp(double(logProbs[size_t(i)]));
                EXPECT_NEAR(out.value().multiArray("token_prob")->value(0), std::exp(double(logProbs[size_t(token)])) / sum, 1e-5);
                ++compared;
            }
            if (durationMargin >= 1e-4f) {
                EXPECT_EQ(out.value().multiArray("duration")->value(0), duration) << "frame " << t;
            }
        }
    }
    // Of the 2 * frames comparisons more than half must have been clear enough to count, at least
    // 20 of 38 here; otherwise the test could pass by skipping nearly everything.
    EXPECT_GT(compared, frames);
}

TEST_P(ParakeetOracleTest, GreedySearchOverOurModelsFindsTheReferenceTranscript)
{
    const std::vector<float> audio = speechLike(56000, 41);
    const std::vector<ParakeetReference::Token> reference = model().reference->transcribe(audio);
    // Our side gets the audio padded to 80000 samples and the reference gets it bare, so this also
    // checks that padding adds no tokens at the end.
    const std::vector<ParakeetReference::Token> ours = model().models->greedy(audio, 80000, model().search());
    // Two empty transcripts would agree without showing anything.
    ASSERT_FALSE(reference.empty());
    // Fatal, because the loop below indexes both lists by the length of ours.
    ASSERT_EQ(ours.size(), reference.size());
    // Half-precision products round their inputs to half, which turns the last bits of difference in
    // the mel into steps of 1e-4 or so by the joint.
    const double tolerance = isHalf() ? 1e-3 : 1e-5;
    for (size_t i = 0; i < ours.size(); ++i) {
        // Ids, frames and duration indices must agree exactly. One different choice changes the
        // decoder's state or the position, and so can alter everything after it.
        EXPECT_EQ(ours[i].id, reference[i].id) << i;
        EXPECT_EQ(ours[i].frame, reference[i].frame) << i;
        EXPECT_EQ(ours[i].durationIndex, reference[i].durationIndex) << i;
        EXPECT_NEAR(ours[i].probability, reference[i].probability, tolerance) << i;
    }
}

// The type's name, such as "f16", becomes the suffix of the test's name; GoogleTest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(WeightTypes, ParakeetOracleTest, ::testing::Values(GGML_TYPE_F32, GGML_TYPE_F16),
                         [](const auto& tested) { return std::string(ggml_type_name(tested.param)); });

}
