#include "ConvertedModelFixture.h"
#include "ResidentPages.h"
#include "TestArrays.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/Model.h"
#include "mlrt/whisper/DecoderState.h"

#include <gtest/gtest.h>

#include <thread>

using namespace mlrt;

namespace {

MultiArray tone(double hertz)
{
    MultiArray audio = MultiArray::make({480000}, ElementType::float32).value();
    for (int64_t i = 0; i < audio.count(); ++i)
        audio.setValue(i, 0.3 * std::sin(2 * M_PI * hertz * double(i) / 16000.0));
    return audio;
}

// One window through the three models: its mel, its encoder output and the first step's logits.
struct Window {
    std::vector<float> mel;
    std::vector<float> encoded;
    std::vector<float> logits;
};

struct Models {
    Model mel;
    Model encoder;
    Model decoder;

    std::optional<Window> run(const MultiArray& audio) const
    {
        auto mels = mel.predict(DictionaryFeatureProvider({{"audio", FeatureValue(audio)}}));
        if (!mels)
            return std::nullopt;
        const MultiArray features = *mels.value().multiArray("melspectrogram_features");
        auto encoded = encoder.predict(DictionaryFeatureProvider({{"melspectrogram_features", FeatureValue(features)}}));
        if (!encoded)
            return std::nullopt;
        const MultiArray embeds = *encoded.value().multiArray("encoder_output_embeds");
        DecoderState state = DecoderState::make(decoder.modelDescription()).value();
        auto step = decoder.predict(*state.inputs(50258, 0, embeds));
        if (!step)
            return std::nullopt;
        return Window{TestArrays::valuesOf(features), TestArrays::valuesOf(embeds), TestArrays::valuesOf(*step.value().multiArray("logits"))};
    }
};

}

// The mel, encoder and cross-attention projection graphs of one thread count share one working memory,
// which grows when a larger graph first runs and is handed from graph to graph. After the mel graph has
// grown it, the encoder and decoder give their answers again; threads running whole windows at once each
// get the answer their window gives alone.
TEST(SharedGraphMemoryTest, GraphsTakingTurnsGiveTheirLoneAnswers)
{
    ConvertedModelFixture& fixture = ConvertedModelFixture::shared();
    ASSERT_EQ(fixture.problem(), "");
    // One thread: on a busy machine a graph of small nodes may run on fewer threads than asked, and a
    // different count can change the last digits.
    const ModelConfiguration configuration{ComputeUnits::cpuOnly, 1};
    auto mel = Model::load(fixture.model("MelSpectrogram"), configuration);
    auto encoder = Model::load(fixture.model("AudioEncoder"), configuration);
    auto decoder = Model::load(fixture.model("TextDecoder"), configuration);
    ASSERT_TRUE(mel && encoder && decoder);
    const Models models{mel.value(), encoder.value(), decoder.value()};

    // The encoder's graph of this small model needs less memory than the mel graph: running it first
    // makes the mel graph grow the memory under the encoder's tensors.
    const FeatureDescription& melInput = models.encoder.modelDescription().inputs[0];
    const MultiArray silence = MultiArray::make(melInput.shape, ElementType::float32).value();
    ASSERT_TRUE(models.encoder.predict(DictionaryFeatureProvider({{melInput.name, FeatureValue(silence)}})));

    const std::vector<MultiArray> audio{tone(440), tone(1000)};
    std::vector<Window> alone;
    for (const MultiArray& samples : audio) {
        std::optional<Window> window = models.run(samples);
        ASSERT_TRUE(window);
        alone.push_back(*window);
    }
    ASSERT_NE(alone[0].mel, alone[1].mel);
    ASSERT_NE(alone[0].logits, alone[1].logits);
    const std::optional<Window> again = models.run(audio[0]);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->mel, alone[0].mel);
    EXPECT_EQ(again->encoded, alone[0].encoded);
    EXPECT_EQ(again->logits, alone[0].logits);

    constexpr int threadCount = 4;
    std::vector<int> matches(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            const Window& expected = alone[size_t(t % 2)];
            for (int round = 0; round < 3; ++round) {
                const std::optional<Window> window = models.run(audio[size_t(t % 2)]);
                if (window && window->mel == expected.mel && window->encoded == expected.encoded &&
                    window->logits == expected.logits)
                    ++matches[size_t(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(matches[size_t(t)], 3) << "thread " << t;
}

// A small graph that takes its turn gives back the pages beyond its tensors, which a larger graph had
// used; the larger graph faults them in again and gives its answer as before.
TEST(SharedGraphMemoryTest, ASmallGraphGivesBackThePagesBeyondItsOwn)
{
    constexpr int64_t largeCount = 1 << 20;
    auto memory = std::make_shared<GraphMemory>(1);
    ComputeGraph large(memory);
    ggml_tensor* x = large.input(GGML_TYPE_F32, {largeCount}, "x");
    ggml_tensor* doubled = ggml_scale(large.context(), x, 2.0f);
    ASSERT_TRUE(large.finish({doubled}));
    ComputeGraph small(memory);
    ggml_tensor* a = small.input(GGML_TYPE_F32, {1024}, "a");
    ggml_tensor* tripled = ggml_scale(small.context(), a, 3.0f);
    ASSERT_TRUE(small.finish({tripled}));

    const auto endOf = [](const ggml_tensor* t) { return static_cast<const char*>(t->data) + ggml_nbytes(t); };
    const auto runLarge = [&] {
        auto lock = large.claim();
        EXPECT_TRUE(lock);
        auto* in = static_cast<float*>(x->data);
        for (int64_t i = 0; i < largeCount; ++i)
            in[i] = float(i % 1000);
        EXPECT_TRUE(large.compute());
        const auto* out = static_cast<const float*>(doubled->data);
        int64_t wrong = 0;
        for (int64_t i = 0; i < largeCount; ++i)
            wrong += out[i] != 2.0f * float(i % 1000);
        return wrong;
    };
    EXPECT_EQ(runLarge(), 0);
    const char* largeEnd = std::max(endOf(x), endOf(doubled));
    const char* smallEnd = nullptr;
    {
        auto lock = small.claim();
        ASSERT_TRUE(lock);
        smallEnd = std::max(endOf(a), endOf(tripled));
        ASSERT_GT(largeEnd - smallEnd, 1 << 20);
        const ResidentPages::Count used = ResidentPages::of(smallEnd, size_t(largeEnd - smallEnd));
        EXPECT_EQ(used.resident, used.whole);
        small.releaseMemoryBeyond();
    }
    EXPECT_EQ(ResidentPages::of(smallEnd, size_t(largeEnd - smallEnd)).resident, 0u);
    EXPECT_EQ(runLarge(), 0);
}
