/*
 * Compares the converted Silero VAD model with whisper.cpp, which runs the same weights. The model
 * takes chunks of 4096 samples, eight windows of 512, each chunk preceded by 64 samples of
 * context, and returns its recurrent state for the caller to pass on. whisper.cpp pads each window
 * by reflection instead, so the audio is shaped until both see the same input. Then the windows of
 * consecutive chunks, state carried between them, must agree one by one within 1e-5.
 */
#include "SileroVadTestFile.h"
#include "TempFolder.h"

#include "mlrt/CpuBackend.h"
#include "mlrt/DictionaryFeatureProvider.h"
#include "mlrt/GgufFile.h"
#include "mlrt/Model.h"
#include "mlrt/ModelSource.h"
#include "mlrt/vad/SileroVadConverter.h"
#include "mlrt/vad/SileroVadFamily.h"

#include <whisper.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using namespace mlrt;

constexpr int64_t window = SileroVadFamily::windowSamples;
constexpr int64_t context = SileroVadFamily::contextSamples;
constexpr int64_t chunk = SileroVadFamily::chunkSamples;

// The 64 samples before every 512-sample window made to mirror the window's start, so a window seen
// with its real context equals whisper.cpp's window reflected at both ends.
void mirrorContexts(std::vector<float>& samples)
{
    // Begins with the second window, as the first has no samples before it; chunkInput makes its
    // mirror. For start 512, sample 511 takes the value of 513 and sample 448 that of 576, while
    // 512 itself is the axis and is not repeated.
    for (size_t start = size_t(window); start < samples.size(); start += size_t(window))
        for (size_t i = 1; i <= size_t(context); ++i)
            samples[start - i] = samples[start + i];
}

// Such audio in which bursts of tone come and go.
std::vector<float> mirroredAudio(int64_t windows)
{
    std::vector<float> samples(size_t(windows * window));
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000.0;
        // Samples 0 to 1499 are loud, 1500 to 4499 quiet, and so on in turn. The tone changes
        // every 700 samples through 180, 270, 360 and 450 Hz, out of step with the windows.
        const double envelope = (i / 1500) % 3 == 0 ? 0.6 : 0.05;
        samples[i] = float(envelope * std::sin(2 * M_PI * (180.0 + 90.0 * ((i / 700) % 4)) * t)) + noise(random);
    }
    // Has to come after the noise is added, which would otherwise differ on the two sides of each
    // mirror.
    mirrorContexts(samples);
    return samples;
}

// Chunk c's input: the 64 samples before it (for the first, the mirror of its start), then its own.
std::vector<float> chunkInput(const std::vector<float>& audio, int64_t c)
{
    // Chunk 1 takes samples 4032 to 8191: 64 of context and 4096 of its own, 4160 in all.
    if (c > 0)
        return std::vector<float>(audio.begin() + c * chunk - context, audio.begin() + (c + 1) * chunk);
    std::vector<float> first(size_t(context + chunk));
    // Sample 1 lands at index 63 and sample 64 at index 0, so the context runs backwards into
    // sample 0 at index 64.
    for (size_t i = 1; i <= size_t(context); ++i)
        first[size_t(context) - i] = audio[i];
    std::copy(audio.begin(), audio.begin() + chunk, first.begin() + context);
    return first;
}

// whisper.cpp's probability of every window of the audio, on one thread.
std::vector<float> whisperCppProbabilities(const std::string& source, const std::vector<float>& audio)
{
    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.n_threads = 1;
    params.use_gpu = false;
    mlrt::CpuBackend::required(); // whisper.cpp takes ggml's CPU backend from the registry
    whisper_vad_context* reference = whisper_vad_init_from_file_with_params(source.c_str(), params);
    // ASSERT works just in functions returning void, hence the expectation followed by an explicit
    // return. The empty result then fails the caller's check of the size.
    EXPECT_NE(reference, nullptr);
    if (!reference)
        return {};
    EXPECT_TRUE(whisper_vad_detect_speech(reference, audio.data(), int(audio.size())));
    // Copied before the context is freed, because the array belongs to it.
    const std::vector<float> probabilities(whisper_vad_probs(reference), whisper_vad_probs(reference) + whisper_vad_n_probs(reference));
    whisper_vad_free(reference);
    return probabilities;
}

struct Chunk {
    float probability;
    std::vector<float> windows;
    std::vector<float> hidden;
    std::vector<float> cell;
};

// The model is const and its state travels through the arguments: the caller feeds hidden and cell
// of one result into the next call, and zeros into the first. The input must hold context and
// chunk together, 4160 samples.
Chunk predict(const Model& model, const std::vector<float>& input, const std::vector<float>& hidden, const std::vector<float>& cell)
{
    auto array = [](const std::vector<float>& values) {
        MultiArray made = MultiArray::make({1, int64_t(values.size())}, ElementType::float32).value();
        std::copy(values.begin(), values.end(), static_cast<float*>(made.data()));
        return FeatureValue(made);
    };
    DictionaryFeatureProvider inputs({{"audio_input", array(input)}, {"hidden_state", array(hidden)}, {"cell_state", array(cell)}});
    Result<DictionaryFeatureProvider> outputs = model.predict(inputs);
    EXPECT_TRUE(outputs) << outputs.error().message;
    auto values = [&](const char* name) {
        const MultiArray found = *outputs.value().multiArray(name);
        const float* data = static_cast<const float*>(found.data());
        // Copies the values out, so a Chunk stays valid after the outputs are gone.
        return std::vector<float>(data, data + found.count());
    };
    return Chunk{values("vad_output")[0], values("sub_window_probabilities"), values("new_hidden_state"), values("new_cell_state")};
}

class SileroVadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SileroVadTestFile{}.write(m_source));
        const Status converted = SileroVadConverter::convert(m_source, m_folder.file("models"));
        ASSERT_TRUE(converted) << converted.error().message;
    }

    std::string modelPath() const { return m_folder.file("models") + "/" + SileroVadConverter::modelName + ".mlmodelc"; }

    TempFolder m_folder;
    // The folder records this file name as its source, and a test below compares it.
    std::string m_source = m_folder.file("ggml-silero-v6.2.0.bin");
};

TEST_F(SileroVadTest, TwoChunksWithStateCarriedMatchWhisperCppWindowByWindow)
{
    const std::vector<float> audio = mirroredAudio(2 * chunk / window);
    const std::vector<float> expected = whisperCppProbabilities(m_source, audio);
    ASSERT_EQ(expected.size(), 16u);

    ModelConfiguration configuration;
    configuration.threadCount = 1;
    Result<Model> model = Model::load(modelPath(), configuration);
    ASSERT_TRUE(model) << model.error().message;
    const std::vector<float> zeros(128, 0.0f);
    const Chunk one = predict(model.value(), chunkInput(audio, 0), zeros, zeros);
    const Chunk two = predict(model.value(), chunkInput(audio, 1), one.hidden, one.cell);

    std::vector<float> windows = one.windows;
    windows.insert(windows.end(), two.windows.begin(), two.windows.end());
    ASSERT_EQ(windows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(windows[i], expected[i], 1e-5) << "window " << i;
    // The chunk's single probability is the largest of its eight windows, compared exactly because
    // it must be one of those values.
    EXPECT_EQ(one.probability, *std::max_element(one.windows.begin(), one.windows.end()));
    EXPECT_EQ(two.probability, *std::max_element(two.windows.begin(), two.windows.end()));
    // The audio must tell the windows apart, or the comparison proves little.
    EXPECT_GT(*std::max_element(expected.begin(), expected.end()) - *std::min_element(expected.begin(), expected.end()), 0.05f);
}

// Twelve chunks, the state carried through all of them, on a model loaded for four
// threads: through silence, clipped noise and tones, every window still whisper.cpp's.
TEST_F(SileroVadTest, ManyChunksWithStateCarriedMatchWhisperCppWindowByWindow)
{
    constexpr int64_t chunks = 12;
    std::vector<float> audio = mirroredAudio(chunks * chunk / window);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> loud(-1.5f, 1.5f);
    // Chunks 3 and 4, samples 12288 to 20479, become silence. Chunk 7 becomes noise drawn from
    // -1.5 to 1.5 and clamped, so about a third of its samples sit at full scale.
    for (size_t i = size_t(3 * chunk); i < size_t(5 * chunk); ++i)
        audio[i] = 0.0f;
    for (size_t i = size_t(7 * chunk); i < size_t(8 * chunk); ++i)
        audio[i] = std::clamp(loud(random), -1.0f, 1.0f);
    // The edits broke the mirrors. The window at sample 20480, for one, holds tone again while the
    // 64 samples before it were just set to zero, so the contexts are mirrored anew before either
    // side sees the audio.
    mirrorContexts(audio);
    const std::vector<float> expected = whisperCppProbabilities(m_source, audio);
    ASSERT_EQ(expected.size(), size_t(chunks * chunk / window));

    ModelConfiguration configuration;
    configuration.threadCount = 4;
    Result<Model> model = Model::load(modelPath(), configuration);
    ASSERT_TRUE(model) << model.error().message;
    std::vector<float> hidden(128, 0.0f);
    std::vector<float> cell(128, 0.0f);
    std::vector<float> windows;
    for (int64_t c = 0; c < chunks; ++c) {
        const Chunk result = predict(model.value(), chunkInput(audio, c), hidden, cell);
        windows.insert(windows.end(), result.windows.begin(), result.windows.end());
        // Without this hand-over each chunk would start from silence, while whisper.cpp runs
        // through the audio without a break.
        hidden = result.hidden;
        cell = result.cell;
    }
    ASSERT_EQ(windows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(windows[i], expected[i], 1e-5) << "window " << i;
}

TEST_F(SileroVadTest, FolderRecordsTheWeightsVersionTheChunkRuleAndTheSource)
{
    Result<GgufFile> gguf = GgufFile::open(modelPath() + "/coremldata.bin");
    ASSERT_TRUE(gguf) << gguf.error().message;
    // The test file stores the version as three integers; the folder holds them joined by dots.
    EXPECT_EQ(gguf.value().string(SileroVadFamily::versionKey), "6.2.0");
    EXPECT_EQ(gguf.value().string(SileroVadFamily::chunkRuleKey), SileroVadFamily::chunkRule);
    std::optional<ModelSource> origin = ModelSource::read(gguf.value());
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->fileName, "ggml-silero-v6.2.0.bin");
    EXPECT_EQ(origin->sha256.size(), 64u);
}

}
