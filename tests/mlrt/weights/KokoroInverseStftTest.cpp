/*
 * Checks KokoroInverseStft against audio that a Python reference script writes beside its
 * magnitude and phase arrays. The arrays are reordered by frameMajor, copied into the two inputs
 * of a small compute graph, and the computed samples are compared one by one. The graph is built
 * first, then finished, then filled, then computed, and the output is read last.
 */
#include "PythonReference.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/kokoro/KokoroInverseStft.h"
#include "mlrt/torch/NpyArray.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mlrt;

namespace {

constexpr int64_t fftSize = 20;
constexpr int64_t hop = 5;

// The reference's [bins, frames] array laid out frame by frame, as the graph takes it.
std::vector<float> frameMajor(const StoredTensor& array)
{
    // The graph's first dimension is the innermost, so the bins of one frame must lie side by
    // side. With 2 bins and 3 frames, a b c d e f becomes a d b e c f: the value at k = 1, f = 0
    // moves from index 3 to index 1.
    const int64_t bins = array.shape()[0];
    const int64_t frames = array.shape()[1];
    const std::vector<float> values = array.toFloat();
    std::vector<float> out(values.size());
    for (int64_t k = 0; k < bins; ++k)
        for (int64_t f = 0; f < frames; ++f)
            out[size_t(f * bins + k)] = values[size_t(k * frames + f)];
    return out;
}

// Audio within 1e-4 of torch's inverse STFT for a spectrum spanning e^-3 to e^3 in magnitude.
TEST(KokoroInverseStftTest, MatchesTorchInverseStft)
{
    PythonReference python;
    ASSERT_EQ(python.run("istft_reference.py", {python.folder()}), "");
    Result<StoredTensor> magnitude = NpyArray::open(python.path("magnitude.npy"));
    Result<StoredTensor> phase = NpyArray::open(python.path("phase.npy"));
    Result<StoredTensor> audio = NpyArray::open(python.path("audio.npy"));
    ASSERT_TRUE(magnitude && phase && audio);
    const int64_t frames = magnitude.value().shape()[1];

    KokoroInverseStft stft(fftSize, hop);
    ComputeGraph graph(2);
    ggml_tensor* magnitudeInput = graph.input(GGML_TYPE_F32, {stft.bins(), frames}, "magnitude");
    ggml_tensor* phaseInput = graph.input(GGML_TYPE_F32, {stft.bins(), frames}, "phase");
    ggml_tensor* output = stft.apply(graph.context(), magnitudeInput, phaseInput);
    ASSERT_TRUE(graph.finish({output}));
    const std::vector<float> magnitudes = frameMajor(magnitude.value());
    const std::vector<float> phases = frameMajor(phase.value());
    std::memcpy(magnitudeInput->data, magnitudes.data(), magnitudes.size() * sizeof(float));
    std::memcpy(phaseInput->data, phases.data(), phases.size() * sizeof(float));
    ASSERT_TRUE(graph.compute());

    const std::vector<float> expected = audio.value().toFloat();
    // The lengths must agree before the loop, which takes its bound from the expected audio and
    // would otherwise read past a shorter output.
    ASSERT_EQ(output->ne[0], int64_t(expected.size()));
    const auto* samples = static_cast<const float*>(output->data);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(samples[i], expected[i], 1e-4f) << "sample " << i;
}

}
