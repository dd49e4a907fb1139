#include "PythonReference.h"

#include "mlrt/AvailableMemory.h"
#include "mlrt/ComputeGraph.h"
#include "mlrt/GgufFile.h"
#include "mlrt/kokoro/KokoroCheckpoint.h"
#include "mlrt/kokoro/KokoroGenerator.h"
#include "mlrt/kokoro/KokoroModelWriter.h"
#include "mlrt/torch/NpyArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>

using namespace mlrt;

namespace {

// A small random generator in the published layout, with torch's source spectrum and audio for one
// pitch curve (voiced, unvoiced, very high) with noise, and for a steady voiced curve without noise.
struct KokoroGeneratorTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        python = new PythonReference;
        problem = python->run("kokoro_generator_reference.py", {python->folder()});
        if (!problem.empty())
            return;
        Result<KokoroCheckpoint> checkpoint = KokoroCheckpoint::read(python->path("kokoro.pth"), {"decoder"});
        if (!checkpoint) {
            problem = checkpoint.error().message;
            return;
        }
        ModelDescription description;
        description.family = "kokoro.generator";
        if (Status written = KokoroModelWriter::write(checkpoint.value(), KokoroHyperParameters{}, description, python->path("model"));
            !written)
            problem = written.error().message;
    }
    static void TearDownTestSuite() { delete python; }
    void SetUp() override { ASSERT_EQ(problem, ""); }

    static std::vector<float> array(const std::string& name)
    {
        Result<StoredTensor> stored = NpyArray::open(python->path(name + ".npy"));
        return stored ? stored.value().toFloat() : std::vector<float>{};
    }

    static void fill(ggml_tensor* tensor, const std::vector<float>& values)
    {
        ASSERT_EQ(ggml_nelements(tensor), int64_t(values.size())) << tensor->name;
        std::memcpy(tensor->data, values.data(), values.size() * sizeof(float));
    }

    // The reference's [channels, time] array laid out time by time, as the graph holds it.
    static std::vector<float> timeMajor(const std::vector<float>& values, int64_t channels)
    {
        const auto length = int64_t(values.size()) / channels;
        std::vector<float> out(values.size());
        for (int64_t c = 0; c < channels; ++c)
            for (int64_t t = 0; t < length; ++t)
                out[size_t(t * channels + c)] = values[size_t(c * length + t)];
        return out;
    }

    struct Run {
        std::unique_ptr<ComputeGraph> graph;
        ggml_tensor* source = nullptr;
        ggml_tensor* audio = nullptr;
    };

    // The generator over the converted weights, with the reference's inputs; noise only when asked.
    static Run generate(const std::string& f0Name, bool withNoise)
    {
        Run run;
        const std::string modelPath = python->path("model/coremldata.bin");
        Result<GgufFile> file = GgufFile::open(modelPath);
        Result<KokoroGeneratorParameters> parameters = KokoroGeneratorParameters::fromConfig(python->path("config.json"));
        EXPECT_TRUE(file && parameters);
        if (!file || !parameters)
            return run;
        Result<std::shared_ptr<Weights>> weights = Weights::map(file.value(), modelPath, AvailableMemory::now());
        EXPECT_TRUE(weights);
        if (!weights)
            return run;
        static std::shared_ptr<Weights> keep;
        keep = weights.value();
        static std::unique_ptr<KokoroGenerator> generator;
        generator = std::make_unique<KokoroGenerator>(parameters.value());

        const std::vector<float> f0 = array(f0Name);
        const auto points = int64_t(f0.size());
        const int64_t channels = parameters.value().initialChannels;
        const int64_t samples = points * parameters.value().upsampleScale();
        run.graph = std::make_unique<ComputeGraph>(1);
        ggml_tensor* x = run.graph->input(GGML_TYPE_F32, {channels, points}, "x");
        ggml_tensor* style = run.graph->input(GGML_TYPE_F32, {int64_t(array("style").size())}, "style");
        ggml_tensor* f0Input = run.graph->input(GGML_TYPE_F32, {points}, "f0");
        ggml_tensor* phases = run.graph->input(GGML_TYPE_F32, {KokoroHarmonicSource::harmonics}, "phases");
        ggml_tensor* noise = withNoise ? run.graph->input(GGML_TYPE_F32, {KokoroHarmonicSource::harmonics, samples}, "noise") : nullptr;
        Result<ggml_tensor*> audio = generator->apply(run.graph->context(), *keep, x, style, f0Input, phases, noise);
        EXPECT_TRUE(audio) << audio.error().message;
        if (!audio)
            return run;
        run.audio = audio.value();
        static std::unique_ptr<KokoroHarmonicSource> source;
        source = std::make_unique<KokoroHarmonicSource>(parameters.value().upsampleScale(), parameters.value().fftSize,
                                                        parameters.value().hop);
        run.source = source->apply(run.graph->context(), f0Input, phases, noise, keep->get("decoder.generator.m_source.l_linear.weight"),
                                   keep->get("decoder.generator.m_source.l_linear.bias"));
        EXPECT_TRUE(run.graph->finish({run.audio, run.source}));
        fill(x, timeMajor(array("x"), channels));
        fill(style, array("style"));
        fill(f0Input, f0);
        fill(phases, withNoise ? array("phases") : std::vector<float>(KokoroHarmonicSource::harmonics, 0.0f));
        if (noise)
            fill(noise, array("noise"));
        EXPECT_TRUE(run.graph->compute());
        return run;
    }

    static PythonReference* python;
    static std::string problem;
};

PythonReference* KokoroGeneratorTest::python = nullptr;
std::string KokoroGeneratorTest::problem;

// With the reference's noise: a source without noise has bins that hold nothing but rounding, whose
// phases (fed on at full scale) differ between any two implementations, the reference's own included.
TEST_F(KokoroGeneratorTest, AudioMatchesTheReferenceWithTheSameNoise)
{
    Run run = generate("f0", true);
    ASSERT_TRUE(run.audio);
    const std::vector<float> expected = array("audio");
    ASSERT_EQ(run.audio->ne[0], int64_t(expected.size()));
    const auto* samples = static_cast<const float*>(run.audio->data);
    // The audio spans about ±1. The source's upper harmonics run to phases of thousands of radians,
    // where f32 rounding alone moves a sample by about 1e-3; a wrong layer moves them all by far more.
    double total = 0.0;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NEAR(samples[i], expected[i], 3e-3f) << "sample " << i;
        total += std::abs(samples[i] - expected[i]);
    }
    EXPECT_LT(total / double(expected.size()), 2e-4);
}

// Without noise the same inputs give the same audio, sample for sample.
TEST_F(KokoroGeneratorTest, AudioWithoutNoiseIsRepeatable)
{
    Run first = generate("f0_quiet", false);
    Run second = generate("f0_quiet", false);
    ASSERT_TRUE(first.audio && second.audio);
    ASSERT_EQ(first.audio->ne[0], second.audio->ne[0]);
    EXPECT_EQ(std::memcmp(first.audio->data, second.audio->data, size_t(first.audio->ne[0]) * sizeof(float)), 0);
}

// The source's spectrum as complex values (a weak bin's phase means little), over a curve that crosses
// the voicing threshold and wraps its upper harmonics' phases within a point.
TEST_F(KokoroGeneratorTest, HarmonicSourceMatchesTheReference)
{
    for (const auto& [f0, noise, expectedName] : {std::tuple{"f0", true, "source"}, std::tuple{"f0_quiet", false, "source_quiet"}}) {
        SCOPED_TRACE(expectedName);
        Run run = generate(f0, noise);
        ASSERT_TRUE(run.source);
        const int64_t rows = run.source->ne[0];
        const int64_t bins = rows / 2;
        const std::vector<float> expected = timeMajor(array(expectedName), rows);
        ASSERT_EQ(ggml_nelements(run.source), int64_t(expected.size()));
        const auto* values = static_cast<const float*>(run.source->data);
        for (int64_t f = 0; f < run.source->ne[1]; ++f)
            for (int64_t k = 0; k < bins; ++k) {
                const size_t at = size_t(f * rows + k);
                const std::complex<float> ours = std::polar(values[at], values[at + size_t(bins)]);
                const std::complex<float> theirs = std::polar(expected[at], expected[at + size_t(bins)]);
                ASSERT_LT(std::abs(ours - theirs), 1e-4f) << "frame " << f << " bin " << k;
            }
        // The first frame mirrors the signal about its centre, so it is real: the phases are 0 or pi
        // exactly, never the sign of a rounding error.
        for (int64_t k = 0; k < bins; ++k) {
            const float phase = values[size_t(bins + k)];
            EXPECT_TRUE(phase == 0.0f || phase == float(M_PI)) << "bin " << k << ": " << phase;
        }
    }
}

TEST_F(KokoroGeneratorTest, SettingsThatCannotLineUpAreRefused)
{
    struct Case {
        const char* name;
        const char* istftnet;
        const char* named;
    };
    const std::vector<Case> cases{
        {"kernel not a multiple of its rate", R"({"upsample_rates": [10, 6], "upsample_kernel_sizes": [15, 12])", "kernel"},
        {"rates without kernels", R"({"upsample_rates": [10, 6], "upsample_kernel_sizes": [20])", "rates"},
        {"even residual kernel", R"({"upsample_rates": [10, 6], "upsample_kernel_sizes": [20, 12], "resblock_kernel_sizes": [4])", "residual"},
        {"two dilations", R"({"upsample_rates": [10, 6], "upsample_kernel_sizes": [20, 12], "resblock_kernel_sizes": [3],
                              "resblock_dilation_sizes": [[1, 3]])", "dilations"},
        {"channels that do not halve twice", R"({"upsample_rates": [10, 6], "upsample_kernel_sizes": [20, 12],
              "resblock_kernel_sizes": [3], "resblock_dilation_sizes": [[1, 3, 5]], "upsample_initial_channel": 6,
              "gen_istft_n_fft": 20, "gen_istft_hop_size": 5)", "channels"},
        {"odd STFT size", R"({"upsample_rates": [10, 6], "upsample_kernel_sizes": [20, 12], "resblock_kernel_sizes": [3],
              "resblock_dilation_sizes": [[1, 3, 5]], "upsample_initial_channel": 8, "gen_istft_n_fft": 21,
              "gen_istft_hop_size": 5)", "STFT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(python->path("bad.json")) << R"({"istftnet": )" << c.istftnet << "}}";
        Result<KokoroGeneratorParameters> parameters = KokoroGeneratorParameters::fromConfig(python->path("bad.json"));
        ASSERT_FALSE(parameters);
        EXPECT_EQ(parameters.error().code, Error::Code::invalidModel);
        EXPECT_NE(parameters.error().message.find(c.named), std::string::npos) << parameters.error().message;
    }
}

}
