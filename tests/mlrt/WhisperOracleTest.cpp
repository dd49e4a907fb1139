// The Whisper families against whisper.cpp itself on the same generated weights.
#include "ConvertedModelFixture.h"

#include "mlrt/CpuBackend.h"
#include "mlrt/Model.h"
#include "mlrt/whisper/DecoderState.h"
#include "mlrt/whisper/WhisperTokens.h"

#include <whisper.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace mlrt;

namespace {

constexpr int threads = 2;

// whisper.cpp keeps its mel spectrogram inside its state and offers no getter, so the test finds it
// there by its known shape: n_len, n_len_org (which whisper_n_len reports), n_mel, then the vector of
// n_len * n_mel values, frames innermost.
struct WhisperMel {
    int frames = 0;
    const std::vector<float>* values = nullptr;
};

WhisperMel melInside(const whisper_state* state, int framesWithAudio, int mels)
{
    const auto* bytes = reinterpret_cast<const char*>(state);
    for (size_t at = 0; at + 40 < 8192; at += 4) {
        int header[3];
        std::memcpy(header, bytes + at, sizeof header);
        if (header[1] != framesWithAudio || header[2] != mels || header[0] < framesWithAudio || header[0] > 100000)
            continue;
        const auto* data = reinterpret_cast<const std::vector<float>*>(bytes + (at + 12 + 7) / 8 * 8);
        if (data->size() == size_t(header[0]) * size_t(mels))
            return {header[0], data};
    }
    return {};
}

class WhisperOracleTest : public ::testing::Test {
protected:
    void SetUp() override { start(ConvertedModelFixture::shared(), false); }

    void start(ConvertedModelFixture& model, bool flashAttention)
    {
        fixture = &model;
        ASSERT_EQ(fixture->problem(), "");
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        params.flash_attn = flashAttention;
        mlrt::CpuBackend::required(); // whisper.cpp takes ggml's CPU backend from the registry
        context = whisper_init_from_file_with_params_no_state(fixture->ggmlPath().c_str(), params);
        ASSERT_NE(context, nullptr);
        state = whisper_init_state(context);
        ASSERT_NE(state, nullptr);
        samples = ConvertedModelFixture::audio();
        ASSERT_EQ(whisper_pcm_to_mel_with_state(context, state, samples.data(), int(samples.size()), threads), 0);
        ASSERT_EQ(whisper_encode_with_state(context, state, 0, threads), 0);
    }

    void TearDown() override
    {
        if (state)
            whisper_free_state(state);
        if (context)
            whisper_free(context);
    }

    Model load(const char* name)
    {
        auto model = Model::load(fixture->model(name), ModelConfiguration{ComputeUnits::cpuOnly, threads});
        EXPECT_TRUE(model) << model.error().message;
        return model.value();
    }

    MultiArray ourMel()
    {
        MultiArray audio = MultiArray::make({480000}, ElementType::float32).value();
        std::memcpy(audio.data(), samples.data(), samples.size() * sizeof(float));
        auto mel = load("MelSpectrogram").predict(DictionaryFeatureProvider({{"audio", FeatureValue(audio)}}));
        EXPECT_TRUE(mel) << mel.error().message;
        return *mel.value().multiArray("melspectrogram_features");
    }

    MultiArray ourEmbeddings()
    {
        auto embeds = load("AudioEncoder").predict(DictionaryFeatureProvider({{"melspectrogram_features", FeatureValue(ourMel())}}));
        EXPECT_TRUE(embeds) << embeds.error().message;
        return *embeds.value().multiArray("encoder_output_embeds");
    }

    ConvertedModelFixture* fixture = nullptr;
    whisper_context* context = nullptr;
    whisper_state* state = nullptr;
    std::vector<float> samples;
};

// Our attention is fused in half precision, so logits follow whisper.cpp's exact attention within f16
// rounding, which grows with the logits' size: the gap is bounded relative to the step's logit range
// (highest minus lowest), and every step's greedy token is whisper.cpp's. whisper.cpp's own fused
// attention pads keys and values with zero rows to a multiple of 256 frames and masks none of them,
// which moves every softmax a little further.
struct AttentionCase {
    const char* name;
    ConvertedModelFixture& (*model)();
    bool flashAttention;
    double relativeGap; // worst |ours - whisper.cpp| over the logit range
};

// The f16 sums also fall in another order when the two sides run on different thread counts, and mlrt
// takes fewer threads on a busy machine: then up to 2.6e-4 of the range apart on the tiny model and
// 3.8e-3 on the base-sized one.
const AttentionCase attentionCases[] = {
    {"TinyExact", &ConvertedModelFixture::shared, false, 4e-4},       // measured 1.3e-4 (0.011 of 107)
    {"TinyFused", &ConvertedModelFixture::shared, true, 2e-3},        // 8.1e-4
    {"BaseSizedExact", &ConvertedModelFixture::baseSized, false, 5e-3}, // 8.8e-4 (0.43 of 589) on equal counts
    {"BaseSizedFused", &ConvertedModelFixture::baseSized, true, 8e-3},    // 4.8e-3
};

void PrintTo(const AttentionCase& c, std::ostream* out)
{
    *out << c.name;
}

class WhisperAttentionOracleTest : public WhisperOracleTest, public ::testing::WithParamInterface<AttentionCase> {
protected:
    void SetUp() override { start(GetParam().model(), GetParam().flashAttention); }
};

}

INSTANTIATE_TEST_SUITE_P(WhisperCppAttention, WhisperAttentionOracleTest, ::testing::ValuesIn(attentionCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(WhisperOracleTest, MelSpectrogramMatchesWhisperCpp)
{
    const WhisperMel found = melInside(state, whisper_n_len_from_state(state), 80);
    ASSERT_NE(found.values, nullptr) << "whisper.cpp's mel spectrogram was not found in its state";
    const std::vector<float>& reference = *found.values;
    const int referenceFrames = found.frames;
    const MultiArray mel = ourMel();
    double worst = 0;
    for (int64_t m = 0; m < 80; ++m)
        for (int64_t t = 0; t < 3000; ++t)
            worst = std::max(worst, std::abs(mel.valueAt({0, m, 0, t}) - reference[size_t(m * referenceFrames + t)]));
    EXPECT_LT(worst, 1e-4);
}

TEST_P(WhisperAttentionOracleTest, DecoderLogitsMatchWhisperCppStepByStep)
{
    const WhisperTokens tokens = WhisperTokens::forVocabulary(51865);
    const std::vector<int32_t> prompt{tokens.startOfTranscript, tokens.firstLanguage, tokens.transcribe, tokens.noTimestamps,
                                      440, 2068, 7586, 21831, 13};
    Model decoder = load("TextDecoder");
    const MultiArray embeds = ourEmbeddings();
    DecoderState ours = DecoderState::make(decoder.modelDescription()).value();
    const int64_t vocabulary = 51865;
    double worstGap = 0, range = 0, worstShare = 0;
    for (int32_t position = 0; position < int32_t(prompt.size()); ++position) {
        ASSERT_EQ(whisper_decode_with_state(context, state, &prompt[size_t(position)], 1, position, threads), 0);
        const float* reference = whisper_get_logits_from_state(state);
        auto outputs = decoder.predict(*ours.inputs(prompt[size_t(position)], position, embeds));
        ASSERT_TRUE(outputs) << outputs.error().message;
        const MultiArray logits = *outputs.value().multiArray("logits");
        double gap = 0, lowest = INFINITY, highest = -INFINITY;
        int64_t ourBest = 0, theirBest = 0;
        for (int64_t v = 0; v < vocabulary; ++v) {
            gap = std::max(gap, double(std::abs(logits.value(v) - reference[v])));
            lowest = std::min(lowest, double(reference[v]));
            highest = std::max(highest, double(reference[v]));
            ourBest = logits.value(v) > logits.value(ourBest) ? v : ourBest;
            theirBest = reference[v] > reference[theirBest] ? v : theirBest;
        }
        EXPECT_LT(gap, GetParam().relativeGap * (highest - lowest)) << "at position " << position;
        EXPECT_EQ(ourBest, theirBest) << "the greedy token at position " << position;
        worstGap = std::max(worstGap, gap);
        range = std::max(range, highest - lowest);
        worstShare = std::max(worstShare, gap / (highest - lowest));
        // The alignment row averages softmax rows over the frames, so it sums to one.
        const MultiArray alignment = *outputs.value().multiArray("alignment_heads_weights");
        double mass = 0;
        for (int64_t f = 0; f < alignment.count(); ++f)
            mass += alignment.value(f);
        EXPECT_NEAR(mass, 1.0, 0.01) << "at position " << position;
        ours.store(outputs.value(), position);
    }
    std::cout << GetParam().name << ": worst logit gap " << worstGap << ", logit range up to " << range
              << ", worst gap over its step's range " << worstShare << "\n";
}

TEST_P(WhisperAttentionOracleTest, LanguageProbabilitiesMatchWhisperCpp)
{
    std::vector<float> reference(size_t(whisper_lang_max_id() + 1));
    ASSERT_GE(whisper_lang_auto_detect_with_state(context, state, 0, threads, reference.data()), 0);

    const WhisperTokens tokens = WhisperTokens::forVocabulary(51865);
    Model decoder = load("TextDecoder");
    DecoderState ours = DecoderState::make(decoder.modelDescription()).value();
    auto outputs = decoder.predict(*ours.inputs(tokens.startOfTranscript, 0, ourEmbeddings()));
    ASSERT_TRUE(outputs) << outputs.error().message;
    const MultiArray logits = *outputs.value().multiArray("logits");
    double peak = -INFINITY;
    for (int32_t l = 0; l < tokens.languageCount; ++l)
        peak = std::max(peak, logits.value(tokens.firstLanguage + l));
    double total = 0;
    for (int32_t l = 0; l < tokens.languageCount; ++l)
        total += std::exp(logits.value(tokens.firstLanguage + l) - peak);
    for (int32_t l = 0; l < tokens.languageCount; ++l) {
        const double probability = std::exp(logits.value(tokens.firstLanguage + l) - peak) / total;
        EXPECT_NEAR(probability, reference[size_t(l)], 1e-4) << WhisperTokens::languageCodes()[size_t(l)];
    }
    EXPECT_GT(reference[0], 0.5f); // the generated model answers "en"
}

TEST_F(WhisperOracleTest, PrefillHoldsTheDecodersOpeningPositions)
{
    Model prefill = load("TextDecoderContextPrefill");
    const WhisperTokens tokens = WhisperTokens::forVocabulary(51865);
    auto ask = [&](int32_t task, int32_t language) {
        MultiArray taskArray = MultiArray::make({1}, ElementType::int32).value();
        MultiArray languageArray = MultiArray::make({1}, ElementType::int32).value();
        taskArray.setValue(0, task);
        languageArray.setValue(0, language);
        return prefill.predict(DictionaryFeatureProvider({{"task", FeatureValue(taskArray)}, {"language", FeatureValue(languageArray)}}));
    };
    auto english = ask(0, tokens.firstLanguage);
    auto german = ask(1, tokens.firstLanguage + 2);
    ASSERT_TRUE(english && german);
    const MultiArray englishKeys = *english.value().multiArray("key_cache_prefill");
    const MultiArray germanKeys = *german.value().multiArray("key_cache_prefill");
    EXPECT_EQ(englishKeys.shape(), (std::vector<int64_t>{1, 192, 1, 3}));
    // Position 0 (start of transcript) is the same for every prompt; the language position is not.
    EXPECT_EQ(englishKeys.valueAt({0, 5, 0, 0}), germanKeys.valueAt({0, 5, 0, 0}));
    double difference = 0;
    for (int64_t e = 0; e < 192; ++e)
        difference += std::abs(englishKeys.valueAt({0, e, 0, 1}) - germanKeys.valueAt({0, e, 0, 1}));
    EXPECT_GT(difference, 0.0);

    EXPECT_FALSE(ask(2, tokens.firstLanguage));
    EXPECT_FALSE(ask(0, tokens.firstLanguage + tokens.languageCount));
    EXPECT_FALSE(ask(0, 7));
}
