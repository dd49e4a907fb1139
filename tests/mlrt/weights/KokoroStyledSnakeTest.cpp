/*
 * Checks KokoroStyledSnake::apply against a plain double-precision version of the same formula.
 * One test feeds two short channels through ReferenceGraph and varies the affine norm and the
 * padding; the other builds a ComputeGraph for each thread count, so that its runs can be compared
 * with each other as well as with the definition. The op takes channels-innermost data while the
 * definition takes one vector per channel, so both tests interleave their input, and the
 * definition writes its result in the op's order.
 */
#include "KokoroReferenceModel.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/kokoro/KokoroStyledSnake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace mlrt;

namespace {

// Norm, style and Snake written out from their definitions for x [channels][time] (time innermost
// here), zero-padded: the fused op's affine-free path (the published decoder trains its norms without
// affine parameters) and its padding are not in the generator's torch reference.
std::vector<float> expected(const std::vector<std::vector<double>>& x, const std::vector<double>& modulation, const double* scale,
                            const double* shift, const std::vector<double>& alpha, int64_t padding)
{
    const size_t channels = x.size();
    // The first channel's length stands for all of them, so x needs at least one channel and equal
    // lengths.
    const size_t time = x[0].size();
    // Zero-filled, so the padding frames need no writing: 2 channels, 5 frames and padding 2 give
    // 18 values, of which the first 4 and the last 4 stay zero.
    std::vector<float> out(channels * (time + 2 * size_t(padding)), 0.0f);
    for (size_t c = 0; c < channels; ++c) {
        double mean = 0, variance = 0;
        for (const double v : x[c])
            mean += v / double(time);
        // Needs the finished mean, hence a second pass; the divisor is the frame count, not one
        // less.
        for (const double v : x[c])
            variance += (v - mean) * (v - mean) / double(time);
        for (size_t t = 0; t < time; ++t) {
            double normed = (x[c][t] - mean) / std::sqrt(variance + 1e-5);
            if (scale)
                normed = normed * scale[c] + shift[c];
            // The first half of modulation holds factors stored as their difference from 1, the
            // second half offsets: {0.3, -0.2, 0.1, -0.4} gives 1.3 * normed + 0.1 for channel 0
            // and 0.8 * normed - 0.4 for channel 1.
            const double y = (1 + modulation[c]) * normed + modulation[channels + c];
            // Channels are innermost: with 2 channels and padding 2, channel 1 of the first frame
            // lands at (0 + 2) * 2 + 1 = 5. Alpha is a divisor and must not be zero.
            out[(t + size_t(padding)) * channels + c] = float(y + std::pow(std::sin(alpha[c] * y), 2) / alpha[c]);
        }
    }
    return out;
}

TEST(KokoroStyledSnakeTest, MatchesItsDefinitionWithAndWithoutAffineNormAndPadding)
{
    // The second channel is constant: its variance is zero and only the epsilon keeps it finite.
    const std::vector<std::vector<double>> x = {{0.5, -1.0, 2.0, 0.25, -0.75}, {1.5, 1.5, 1.5, 1.5, 1.5}};
    const std::vector<double> modulation = {0.3, -0.2, 0.1, -0.4};
    const std::vector<double> alpha = {0.8, 1.3};
    const double scale[] = {1.2, 0.7};
    const double shift[] = {-0.1, 0.3};
    struct Case {
        bool affine;
        int64_t padding;
    };
    for (const Case& c : {Case{false, 0}, Case{false, 2}, Case{true, 3}}) {
        SCOPED_TRACE(::testing::Message() << "affine " << c.affine << ", padding " << c.padding);
        ReferenceGraph graph;
        std::vector<float> input;
        // Frame by frame, so the values run 0.5, 1.5, -1.0, 1.5 and so on, matching the {2, 5}
        // shape whose first extent is the innermost one.
        for (size_t t = 0; t < x[0].size(); ++t)
            for (const auto& channel : x)
                input.push_back(float(channel[t]));
        auto floats = [](const auto& values) { return std::vector<float>(std::begin(values), std::end(values)); };
        ggml_tensor* xs = graph.floats(input, {2, 5});
        // Null scale and shift select the norm without affine parameters, as in the definition.
        // Alpha has the shape {1, 2, 1} here and is flat in the test below, so both forms are
        // covered.
        ggml_tensor* styled = KokoroStyledSnake::apply(graph.context(), xs, graph.floats(floats(modulation), {4}),
                                                       c.affine ? graph.floats(floats(scale), {2}) : nullptr,
                                                       c.affine ? graph.floats(floats(shift), {2}) : nullptr,
                                                       graph.floats(floats(alpha), {1, 2, 1}), c.padding);
        Result<std::vector<std::vector<float>>> out = graph.run({styled});
        ASSERT_TRUE(out) << out.error().message;
        expectClose(out.value()[0], expected(x, modulation, c.affine ? scale : nullptr, c.affine ? shift : nullptr, alpha, c.padding), 1e-5f);
    }
}

// Frames over several of the statistics' slices, means far from zero and channels that fill vectors
// and leave a tail: the definition's values, and the same bits whatever the thread count.
TEST(KokoroStyledSnakeTest, LongInputsMatchTheDefinitionWhateverTheThreadCount)
{
    // 19 channels leave 3 over after whole vectors of 8 or of 16 floats.
    constexpr int64_t channels = 19;
    constexpr int64_t time = 2600;
    constexpr int64_t padding = 2;
    std::vector<std::vector<double>> x(channels, std::vector<double>(time));
    std::vector<float> input(size_t(channels * time));
    for (int64_t c = 0; c < channels; ++c)
        for (int64_t t = 0; t < time; ++t) {
            // Rounded to float and back, so the definition starts from exactly the values the op
            // receives and the tolerance covers the arithmetic alone.
            x[size_t(c)][size_t(t)] = double(float(5.0 + 0.5 * double(c) + std::sin(0.013 * double(t * (c + 1))) * (1.0 + 0.1 * double(c))));
            input[size_t(t * channels + c)] = float(x[size_t(c)][size_t(t)]);
        }
    std::vector<double> modulation, alpha, scale, shift;
    for (int64_t c = 0; c < channels; ++c) {
        alpha.push_back(0.5 + 0.1 * double(c));
        scale.push_back(1.0 - 0.02 * double(c));
        shift.push_back(0.05 * double(c % 4));
    }
    for (int64_t i = 0; i < 2 * channels; ++i)
        modulation.push_back(0.03 * double(i % 11) - 0.15);
    auto floats = [](const std::vector<double>& values) { return std::vector<float>(values.begin(), values.end()); };
    std::vector<std::vector<float>> results;
    // The single-threaded run comes first and is the baseline for the other two.
    for (const int threads : {1, 3, 8}) {
        ComputeGraph graph(threads);
        struct Input {
            ggml_tensor* tensor;
            std::vector<float> values;
        };
        const std::vector<Input> inputs{{graph.input(GGML_TYPE_F32, {channels, time}, "x"), input},
                                        {graph.input(GGML_TYPE_F32, {2 * channels}, "modulation"), floats(modulation)},
                                        {graph.input(GGML_TYPE_F32, {channels}, "scale"), floats(scale)},
                                        {graph.input(GGML_TYPE_F32, {channels}, "shift"), floats(shift)},
                                        {graph.input(GGML_TYPE_F32, {channels}, "alpha"), floats(alpha)}};
        ggml_tensor* styled = KokoroStyledSnake::apply(graph.context(), inputs[0].tensor, inputs[1].tensor, inputs[2].tensor,
                                                       inputs[3].tensor, inputs[4].tensor, padding);
        // The copies below write through each tensor's data pointer, so they have to wait until
        // finish has placed the tensors.
        ASSERT_TRUE(graph.finish({styled}));
        for (const Input& in : inputs)
            std::memcpy(in.tensor->data, in.values.data(), in.values.size() * sizeof(float));
        ASSERT_TRUE(graph.compute());
        const auto* out = static_cast<const float*>(styled->data);
        // Copied out because the graph goes away at the end of each pass.
        results.emplace_back(out, out + ggml_nelements(styled));
    }
    expectClose(results[0], expected(x, modulation, scale.data(), shift.data(), alpha, padding), 1e-5f);
    // Compared without a tolerance: a sum whose order of additions changed with the number of
    // threads could round differently and fail here.
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

}
