/*
 * Checks convolution, dense, pooling, normalisation, LSTM and weighted-statistics layers against
 * plain scalar loops written out here, and checks kernels of different vector widths and thread
 * splits for exact equality. Layer tests go through LayerGraph: inputs are declared with random
 * values, the layer is built on the graph's context, and compute finishes the graph, copies the
 * values in, runs it and returns the output for expectNear. Kernel tests skip the graph, fill the
 * output with NaN and call the task function once per task number, in a loop or on real threads.
 * Seeds are fixed, so the inputs are the same on each run.
 */
#include "mlrt/ComputeGraph.h"
#include "mlrt/diarisation/ConvolutionRows.h"
#include "mlrt/diarisation/DiarisationLayers.h"
#include "mlrt/diarisation/LstmRecurrence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <tuple>

using namespace mlrt;

namespace {

// A graph over inputs filled with repeatable random values, computed on two threads unless told.
struct LayerGraph {
    explicit LayerGraph(int threads = 2) : graph(threads) {}

    ComputeGraph graph;
    // One generator serves all inputs in turn, so the values depend on the order and sizes of the
    // input() calls; adding an input changes the values of those declared after it.
    std::mt19937 random{42};
    // Kept in the order of the input() calls, which is how the tests number them. A test may
    // replace a vector before compute, but has to keep its length, because compute copies that
    // many floats into the tensor.
    std::vector<std::pair<ggml_tensor*, std::vector<float>>> inputs;

    // The first entry of ne runs fastest in memory: {channels, steps} keeps the channels of one
    // step side by side, {steps, channels} the steps of one channel. The index arithmetic of the
    // expected values follows from this.
    ggml_tensor* input(std::initializer_list<int64_t> ne, float low = -1.0f, float high = 1.0f)
    {
        ggml_tensor* tensor = graph.input(GGML_TYPE_F32, ne, "input");
        std::uniform_real_distribution<float> values(low, high);
        std::vector<float> data(size_t(ggml_nelements(tensor)));
        for (float& value : data)
            value = values(random);
        // The values wait here rather than going straight into the tensor; compute copies them in
        // once the graph is finished.
        inputs.emplace_back(tensor, std::move(data));
        return tensor;
    }
    // The reference points into inputs, so a later input() call on the same graph may invalidate
    // it.
    const std::vector<float>& values(size_t index) const { return inputs[index].second; }

    std::vector<float> compute(ggml_tensor* output)
    {
        // The order matters: the input values are written after finish has run and before the
        // graph is computed, so the layer sees them.
        EXPECT_TRUE(graph.finish({output}));
        for (auto& [tensor, data] : inputs)
            std::memcpy(tensor->data, data.data(), data.size() * sizeof(float));
        EXPECT_TRUE(graph.compute());
        // Copied out so that the result stays usable after the graph and its tensors are gone.
        std::vector<float> result(size_t(ggml_nelements(output)));
        std::memcpy(result.data(), output->data, result.size() * sizeof(float));
        return result;
    }
};

// The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-5 for an expected
// 0.2, 5e-4 for an expected 50. A NaN in the actual values fails, since no comparison with it
// holds.
void expectNear(const std::vector<float>& actual, const std::vector<float>& expected)
{
    // Stops this function on a size mismatch, before the loop could index past the shorter vector;
    // the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5 * std::max(1.0f, std::abs(expected[i]))) << "at " << i;
}

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

// Sizes around the convolution's column strips: narrower than one, odd widths and heights at stride 2,
// a tail after whole strips, the 1x1 shortcut down to a single pixel, rows of two and three columns at
// either stride, Winograd strips that run on over several tile rows into a last half row; some with the
// residual added and clamped at zero.
TEST(DiarisationLayersTest, Conv2dMatchesAPlainLoop)
{
    // size is the side of a square kernel, odd in each case so that padding by size / 2 is the
    // same on both sides. fused switches the residual and the clamp at zero on together.
    const struct {
        int64_t width, height, in, out, size;
        int stride;
        bool fused;
    } cases[] = {{5, 3, 2, 8, 3, 1, false},  {29, 7, 3, 16, 3, 2, true}, {100, 4, 1, 8, 3, 1, true},
                 {26, 5, 2, 8, 1, 2, false}, {49, 9, 2, 8, 1, 1, false}, {1, 1, 2, 8, 1, 2, false},
                 {7, 5, 3, 16, 3, 1, true},  {61, 6, 4, 8, 3, 1, true},  {1, 1, 2, 8, 3, 1, false},
                 {30, 6, 2, 8, 3, 2, true},  {27, 5, 2, 8, 1, 2, false}, {2, 3, 1, 8, 3, 2, false},
                 {3, 2, 2, 8, 1, 2, false},  {2, 2, 2, 8, 3, 1, true},   {3, 3, 1, 8, 3, 1, false},
                 {9, 11, 2, 8, 3, 1, true}};
    for (const auto& c : cases) {
        const int64_t pad = c.size / 2;
        // Width 29 with a 3x3 kernel at stride 2 has pad 1 and gives (29 + 2 - 3) / 2 + 1 = 15
        // columns; width 26 with a 1x1 kernel at stride 2 has pad 0 and gives 25 / 2 + 1 = 13.
        const int64_t outWidth = (c.width + 2 * pad - c.size) / c.stride + 1;
        const int64_t outHeight = (c.height + 2 * pad - c.size) / c.stride + 1;
        LayerGraph g;
        // The order of these calls sets the numbers used below: 0 is the input, 1 the kernel, 2
        // the bias and 3 the residual, which exists only when fused.
        ggml_tensor* x = g.input({c.width, c.height, c.in, 1});
        ggml_tensor* kernel = g.input({c.size, c.size, c.in, c.out});
        ggml_tensor* bias = g.input({c.out});
        ggml_tensor* residual = c.fused ? g.input({outWidth, outHeight, c.out, 1}) : nullptr;
        const std::vector<float> result =
            g.compute(DiarisationLayers::conv2d(g.graph.context(), x, kernel, bias, c.stride, residual, c.fused));
        // 3×3 at stride 1 also through the Winograd tiles, on the same inputs.
        std::vector<float> winograd;
        if (c.size == 3 && c.stride == 1) {
            LayerGraph w;
            ggml_tensor* wx = w.input({c.width, c.height, c.in, 1});
            ggml_tensor* wbias = w.input({c.out});
            ggml_tensor* wresidual = c.fused ? w.input({outWidth, outHeight, c.out, 1}) : nullptr;
            // The kernel is not an input of this second graph, so its bias and residual are
            // numbered 1 and 2 and would be drawn from other places in the random sequence.
            // Copying the first graph's values over them lets one expected result serve both.
            w.inputs[0].second = g.values(0);
            w.inputs[1].second = g.values(2);
            if (c.fused)
                w.inputs[2].second = g.values(3);
            const WinogradKernel packed = WinogradKernel::make(g.values(1).data(), c.in, c.out);
            WinogradNode node(packed);
            winograd = w.compute(DiarisationLayers::winogradConv2d(w.graph.context(), wx, node, wbias, wresidual, c.fused));
        }
        // Filled with columns fastest, then rows, then output channels, which is the memory order
        // of an output tensor of {outWidth, outHeight, out}.
        std::vector<float> expected;
        for (int64_t o = 0; o < c.out; ++o)
            for (int64_t oy = 0; oy < outHeight; ++oy)
                for (int64_t ox = 0; ox < outWidth; ++ox) {
                    float sum = g.values(2)[size_t(o)];
                    for (int64_t i = 0; i < c.in; ++i)
                        for (int64_t ky = 0; ky < c.size; ++ky)
                            for (int64_t kx = 0; kx < c.size; ++kx) {
                                const int64_t iy = oy * c.stride + ky - pad;
                                const int64_t ix = ox * c.stride + kx - pad;
                                // Positions outside the image add nothing, which amounts to
                                // padding with zeros. At output 0 with pad 1, kernel column 0
                                // falls on ix = -1 and is skipped.
                                if (iy >= 0 && iy < c.height && ix >= 0 && ix < c.width)
                                    sum += g.values(0)[size_t((i * c.height + iy) * c.width + ix)] *
                                           g.values(1)[size_t(((o * c.in + i) * c.size + ky) * c.size + kx)];
                            }
                    // The residual goes in before the clamp: a sum of -0.5 with a residual of 0.7
                    // gives 0.2, whereas clamping first would give 0.7.
                    if (c.fused)
                        sum = std::max(0.0f, sum + g.values(3)[size_t((o * outHeight + oy) * outWidth + ox)]);
                    expected.push_back(sum);
                }
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " kernel " << c.size << " stride " << c.stride);
        expectNear(result, expected);
        // Empty unless the case was 3x3 at stride 1, the only kind sent through the Winograd path.
        if (!winograd.empty())
            expectNear(winograd, expected);
    }
}

// One convolution as a kernel takes it, over random input, kernel, bias and residual.
struct KernelInputs {
    int64_t width, height, in, size, stride, out = 16;
    std::vector<float> input, kernel, bias, residual;

    // Seeded afresh in each constructor, so two objects of the same shape hold equal data. The
    // residual is filled last and has the size of the output, which run relies on when it sizes
    // its result.
    KernelInputs(int64_t width_, int64_t height_, int64_t in_, int64_t size_, int64_t stride_)
        : width(width_), height(height_), in(in_), size(size_), stride(stride_)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> values(-1.0f, 1.0f);
        auto filled = [&](int64_t count) {
            std::vector<float> data(static_cast<size_t>(count));
            for (float& value : data)
                value = values(random);
            return data;
        };
        input = filled(width * height * in);
        kernel = filled(size * size * in * out);
        bias = filled(out);
        residual = filled(outWidth() * outHeight() * out);
    }
    // The general output size with pad = size / 2 and an odd size, where 2 * pad - size is always
    // -1: width 60 at stride 2 gives 59 / 2 + 1 = 30.
    int64_t outWidth() const { return (width - 1) / stride + 1; }
    int64_t outHeight() const { return (height - 1) / stride + 1; }
    // The output of every task ith of nth run one after the other; NaN where no task wrote.
    std::vector<float> run(void (*convolve)(const ConvolutionRows&, int, int), int nth) const
    {
        // NaN differs even from itself, so an output no task wrote fails an EXPECT_EQ on the
        // vectors, even if both runs left out the same one.
        std::vector<float> result(residual.size(), std::nanf(""));
        const ConvolutionRows rows{input.data(), width, height, in, stride, kernel.data(), bias.data(), size,
                                   result.data(), outWidth(), outHeight(), out, residual.data(), true};
        // The tasks run in sequence on one thread, so a task that waited for a later one would
        // never return. Each has to do its share alone.
        for (int ith = 0; ith < nth; ++ith)
            convolve(rows, ith, nth);
        return result;
    }
};

// Machines with and without 16-lane vectors must give the same embeddings, bit for bit.
TEST(DiarisationLayersTest, ConvolutionKernelsOfBothWidthsAgreeExactly)
{
    // Running AVX-512 instructions on a processor without them would end the whole test program,
    // so the test is skipped before the 16-lane kernel is called.
    if (!ConvolutionRows::hasAvx512())
        GTEST_SKIP() << "this processor has no AVX-512";
    // Exact equality is asked for, not closeness: both kernels have to round alike, so a change to
    // the order of additions in just one of them can fail here.
    for (const KernelInputs& c : {KernelInputs(61, 6, 5, 3, 1), KernelInputs(60, 8, 4, 3, 2), KernelInputs(25, 4, 3, 1, 2)})
        EXPECT_EQ(c.run(ConvolutionRows::convolveAvx2, 1), c.run(ConvolutionRows::convolveAvx512, 1))
            << "width " << c.width << ", kernel " << c.size << ", stride " << c.stride;
}

// However the work is split among threads, every output is written once and equals the one-thread
// result, including splits into more parts than there is work.
TEST(DiarisationLayersTest, ConvolutionSplitAmongThreadsGivesTheOneThreadResult)
{
    // The 8-lane kernel is tested on each machine that runs this; the 16-lane one joins the list
    // only where the processor supports it.
    std::vector<std::pair<const char*, void (*)(const ConvolutionRows&, int, int)>> kernels{{"8 lanes", ConvolutionRows::convolveAvx2}};
    if (ConvolutionRows::hasAvx512())
        kernels.emplace_back("16 lanes", ConvolutionRows::convolveAvx512);
    for (const KernelInputs& c : {KernelInputs(101, 7, 3, 3, 1), KernelInputs(50, 13, 2, 3, 2)})
        for (const auto& [name, convolve] : kernels) {
            // The reference comes from the same kernel with one task, so this test judges the
            // split alone; agreement between the widths is the previous test's concern.
            const std::vector<float> single = c.run(convolve, 1);
            for (int threads : {2, 3, 5, 8, 13, 64})
                EXPECT_EQ(c.run(convolve, threads), single) << name << ", stride " << c.stride << ", " << threads << " threads";
        }
}

// The Winograd tiles give the same outputs bit for bit with either vector width and however the tile
// rows and output channels are split among threads; odd sizes leave partial tiles on both edges, rows of
// many vectors share them unevenly among strips, and a row of three columns is all edge.
TEST(DiarisationLayersTest, WinogradKernelsAgreeExactlyAcrossWidthsAndThreads)
{
    for (const KernelInputs& c : {KernelInputs(61, 7, 5, 3, 1), KernelInputs(125, 10, 16, 3, 1), KernelInputs(197, 5, 3, 3, 1),
                                  KernelInputs(3, 3, 2, 3, 1)}) {
        // The lane count enters only through the packed kernel, as WinogradRows is given no width
        // of its own. The kernel is therefore packed anew in each run, and has to outlive rows,
        // which holds a pointer to it.
        auto run = [&](int64_t lanes, int nth) {
            std::vector<float> result(c.residual.size(), std::nanf(""));
            const WinogradKernel kernel = WinogradKernel::make(c.kernel.data(), c.in, c.out, lanes);
            const WinogradRows rows{c.input.data(), c.width, c.height, &kernel, c.bias.data(), result.data(), c.residual.data(), true};
            for (int ith = 0; ith < nth; ++ith)
                rows.run(ith, nth);
            return result;
        };
        // Eight lanes and one task make the reference for all the comparisons below, including
        // those with 16 lanes, so a mismatch there can come from the width or from the split.
        const std::vector<float> single = run(8, 1);
        for (int threads : {2, 3, 8, 64})
            EXPECT_EQ(run(8, threads), single) << "width " << c.width << ", " << threads << " threads";
        if (ConvolutionRows::hasAvx512()) {
            EXPECT_EQ(run(16, 1), single) << "width " << c.width << ", 16 lanes";
            EXPECT_EQ(run(16, 5), single) << "width " << c.width << ", 16 lanes, 5 threads";
        }
    }
}

// Shared out by claims among real threads, run after run, the tiles give the fixed split's outputs.
TEST(DiarisationLayersTest, WinogradTilesClaimedByThreadsGiveTheFixedSplitResult)
{
    const KernelInputs c(125, 10, 16, 3, 1);
    const WinogradKernel kernel = WinogradKernel::make(c.kernel.data(), c.in, c.out);
    std::vector<float> fixed(c.residual.size(), std::nanf(""));
    const WinogradRows split{c.input.data(), c.width, c.height, &kernel, c.bias.data(), fixed.data(), c.residual.data(), true};
    // No claims are passed here, so this single task covers all the work by the fixed split and
    // yields the reference.
    split.run(0, 1);
    // Declared outside the loop on purpose: the same object serves three runs with 3, 8 and again
    // 3 threads, so what one run leaves in it must not make the next skip tiles. A skipped tile
    // would stay NaN and fail the comparison.
    TaskClaims claims;
    for (int nth : {3, 8, 3}) {
        std::vector<float> result(c.residual.size(), std::nanf(""));
        const WinogradRows rows{c.input.data(), c.width, c.height, &kernel, c.bias.data(), result.data(), c.residual.data(), true, &claims};
        // ith is captured by value because the loop changes it while threads start; the rest is
        // captured by reference and stays alive until the joins. The result may be read only after
        // all threads have been joined.
        std::vector<std::thread> threads;
        for (int ith = 0; ith < nth; ++ith)
            threads.emplace_back([&, ith] { rows.run(ith, nth); });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(result, fixed) << nth << " threads";
    }
}

// Random weights and bias for a dense layer, as plain [depth][width] values.
struct DenseWeights {
    int64_t depth, width;
    std::vector<float> weights, bias;

    // Draws from the caller's generator and advances it, so the weights depend on what was drawn
    // before. The weight from input k to output n is at k * width + n: with width 80, input 3 to
    // output 5 is element 245.
    DenseWeights(int64_t depth_, int64_t width_, std::mt19937& random) : depth(depth_), width(width_)
    {
        std::uniform_real_distribution<float> values(-1.0f, 1.0f);
        for (int64_t i = 0; i < depth * width; ++i)
            weights.push_back(values(random));
        for (int64_t i = 0; i < width; ++i)
            bias.push_back(values(random));
    }
    // make gets the weights through a function of (k, n), so the plain layout kept here is
    // independent of how the layer stores them. expected can then read the same values without
    // knowing that layout.
    DenseLayer layer(float slope, int64_t lanes = 0) const
    {
        return DenseLayer::make(depth, width, [&](int64_t k, int64_t n) { return weights[size_t(k * width + n)]; }, bias.data(),
                                slope, lanes);
    }
    // Row m starts at m * rowStride and reads depth values, so rows overlap when the stride is
    // smaller than the depth. Sums are kept in double to hold the reference's own rounding well
    // below the tolerance.
    std::vector<float> expected(const std::vector<float>& input, int64_t rows, int64_t rowStride, float slope) const
    {
        std::vector<float> out;
        for (int64_t m = 0; m < rows; ++m)
            for (int64_t n = 0; n < width; ++n) {
                double sum = bias[size_t(n)];
                for (int64_t k = 0; k < depth; ++k)
                    sum += double(input[size_t(m * rowStride + k)]) * weights[size_t(k * width + n)];
                // For a slope between 0 and 1 this is the leaky rectifier: with 0.01, a sum of -2
                // gives max(-2, -0.02) = -0.02 and a sum of 3 stays 3. A slope of 1 leaves the sum
                // as it is.
                out.push_back(std::max(float(sum), slope * float(sum)));
            }
        return out;
    }
};

// Rows that overlap as a strided convolution's do (SincNet's filters, a channels-last convolution),
// plain rows; widths of one partial vector, of whole panels and of a partial last panel; row counts
// off the kernels' tiles; with the leaky rectifier and without.
TEST(DiarisationLayersTest, DenseProductMatchesAPlainLoop)
{
    struct Case {
        int64_t depth, width, rows, rowStride;
        float slope;
        int threads;
    };
    const Case cases[] = {{251, 80, 37, 10, 1.0f, 2}, {300, 60, 29, 60, 1.0f, 3}, {7, 7, 5, 7, 0.01f, 1},
                          {64, 1024, 13, 64, 1.0f, 4}, {3, 17, 1, 3, 0.01f, 8}, {128, 128, 49, 128, 0.01f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + ", width " + std::to_string(c.width) + ", rows " + std::to_string(c.rows));
        LayerGraph g(c.threads);
        // The last row needs depth values from its start, not just one stride. Depth 251 with 37
        // rows at stride 10 takes 36 * 10 + 251 = 611 values, rounded up to 62 tensor rows of 10;
        // the last 9 values go unread by the plain loop.
        const int64_t elements = (c.rows - 1) * c.rowStride + c.depth;
        ggml_tensor* x = g.input({c.rowStride, (elements + c.rowStride - 1) / c.rowStride});
        const DenseWeights weights(c.depth, c.width, g.random);
        const DenseLayer layer = weights.layer(c.slope);
        DenseNode node(layer);
        // The stride is not an argument: it reaches the layer as the first dimension of x, while
        // depth and width come with the node. The row count has to be given, since x has 62 rows
        // in the first case but the product only 37.
        const std::vector<float> result = g.compute(DiarisationLayers::dense(g.graph.context(), x, node, c.rows));
        expectNear(result, weights.expected(g.values(0), c.rows, c.rowStride, c.slope));
    }
}

// Machines with and without 16-lane vectors give the same products bit for bit, and however the work
// is split among threads, or claimed by them, every output is written once with the one-thread value.
TEST(DiarisationLayersTest, DenseKernelsAgreeExactlyAcrossWidthsAndThreads)
{
    std::mt19937 random(3);
    for (const auto& [depth, width, rows] : {std::tuple{40, 75, 31}, std::tuple{9, 200, 7}, std::tuple{33, 8, 50}}) {
        const DenseWeights weights(depth, width, random);
        std::vector<float> input(size_t(rows * depth));
        std::uniform_real_distribution<float> values(-1.0f, 1.0f);
        for (float& value : input)
            value = values(random);
        auto run = [&](const DenseLayer& layer, int nth) {
            std::vector<float> out(size_t(rows * width), std::nanf(""));
            // The input rows lie back to back here, depth values apart, so none of them overlap.
            const DenseProduct product{&layer, input.data(), rows, depth, out.data(), width};
            for (int ith = 0; ith < nth; ++ith)
                product.run(ith, nth);
            return out;
        };
        const DenseLayer narrow = weights.layer(0.01f, 8);
        const std::vector<float> single = run(narrow, 1);
        for (int threads : {2, 3, 7, 64})
            EXPECT_EQ(run(narrow, threads), single) << "width " << width << ", " << threads << " threads";
        if (ConvolutionRows::hasAvx512()) {
            // Compares 16 lanes and three tasks with 8 lanes and one task, so the width and the
            // split are checked in one go.
            EXPECT_EQ(run(weights.layer(0.01f, 16), 3), single) << "width " << width << ", 16 lanes";
        }
        // Shared out by claims among real threads, run after run.
        const DenseLayer layer = weights.layer(0.01f);
        // Kept across the three runs so that reuse with a changing thread count is tested too. The
        // reference is still the 8-lane result, although this layer is made with the default lane
        // argument.
        TaskClaims claims;
        for (int nth : {3, 8, 3}) {
            std::vector<float> out(size_t(rows * width), std::nanf(""));
            const DenseProduct product{&layer, input.data(), rows, depth, out.data(), width, &claims};
            std::vector<std::thread> threads;
            for (int ith = 0; ith < nth; ++ith)
                threads.emplace_back([&, ith] { product.run(ith, nth); });
            for (std::thread& thread : threads)
                thread.join();
            EXPECT_EQ(out, single) << "width " << width << ", claimed by " << nth << " threads";
        }
    }
}

// Channels-last pooling (of absolute values for SincNet's first stage) and instance normalisation with
// the leaky rectifier, split among more threads than channels too.
TEST(DiarisationLayersTest, PoolAndNormaliseStepsMatchAPlainLoop)
{
    // 31 steps pooled by three give 10 outputs; the last one covers steps 27 to 29 and step 30 is
    // dropped, so a remainder is covered as well.
    const int64_t channels = 5, steps = 31;
    for (int threads : {1, 2, 8}) {
        for (bool absolute : {true, false}) {
            SCOPED_TRACE(std::to_string(threads) + " threads" + (absolute ? ", absolute" : ""));
            LayerGraph g(threads);
            // The range leans to the negative side so that the largest absolute value of a window
            // is often not its largest value, and the two pooling modes give different results.
            ggml_tensor* x = g.input({channels, steps}, -3.0f, 2.0f);
            ggml_tensor* weight = g.input({channels});
            ggml_tensor* bias = g.input({channels});
            ggml_context* ctx = g.graph.context();
            const std::vector<float> result = g.compute(
                DiarisationLayers::normaliseSteps(ctx, DiarisationLayers::poolSteps(ctx, x, 3, absolute), weight, bias, 0.01f));
            const int64_t pooled = steps / 3;
            std::vector<float> expected(size_t(channels * pooled));
            for (int64_t c = 0; c < channels; ++c) {
                std::vector<double> column;
                for (int64_t t = 0; t < pooled; ++t) {
                    double peak = -INFINITY;
                    for (int64_t i = 0; i < 3; ++i) {
                        const float value = g.values(0)[size_t((3 * t + i) * channels + c)];
                        peak = std::max(peak, double(absolute ? std::fabs(value) : value));
                    }
                    column.push_back(peak);
                }
                double mean = 0.0, variance = 0.0;
                for (double value : column)
                    mean += value / double(pooled);
                // The variance is divided by the number of pooled steps, not by one less, and 1e-5
                // is added under the root, which keeps a constant channel from dividing by zero.
                for (double value : column)
                    variance += (value - mean) * (value - mean) / double(pooled);
                for (int64_t t = 0; t < pooled; ++t) {
                    const double y = (column[size_t(t)] - mean) / std::sqrt(variance + 1e-5) * g.values(1)[size_t(c)] +
                                     g.values(2)[size_t(c)];
                    // The rectifier comes after the scale and bias: a y of -2 becomes -0.02.
                    expected[size_t(t * channels + c)] = float(y > 0 ? y : 0.01 * y);
                }
            }
            expectNear(result, expected);
        }
    }
}

// Hidden sizes the vectors do not divide and sizes they do, up to the segmentation's; fewer threads than
// sequences and more; recurrent weights by plain rows and in panels.
TEST(DiarisationLayersTest, BidirectionalLstmMatchesAPlainLoop)
{
    struct Case {
        int64_t features, hidden, steps, batch;
        int threads;
    };
    const Case cases[] = {{3, 4, 6, 2, 2},   {5, 12, 5, 1, 4},  {5, 16, 7, 2, 3}, {5, 24, 9, 1, 4},
                          {7, 32, 11, 1, 8}, {7, 32, 8, 2, 8}, {6, 128, 6, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("hidden " + std::to_string(c.hidden) + ", batch " + std::to_string(c.batch) + ", threads " +
                     std::to_string(c.threads));
        const int64_t features = c.features, hidden = c.hidden, steps = c.steps, batch = c.batch;
        LayerGraph g(c.threads);
        // Inputs are numbered 0 for x, then three per direction d: 1 + 3d the input weights, 2 +
        // 3d the recurrent weights and 3 + 3d the bias. The second direction therefore has 4, 5
        // and 6, and the index arithmetic below depends on this order.
        ggml_tensor* x = g.input({features, steps, batch});
        ggml_tensor *input[2], *recurrent[2], *bias[2];
        for (int d = 0; d < 2; ++d) {
            input[d] = g.input({features, 4 * hidden});
            recurrent[d] = g.input({hidden, 4 * hidden});
            bias[d] = g.input({4 * hidden});
        }
        const std::vector<float> result =
            g.compute(DiarisationLayers::bidirectionalLstm(g.graph.context(), x, input, recurrent, bias));
        // The packed form: both directions' input projections in one layer, the recurrent weights by rows.
        LayerGraph packed(c.threads);
        ggml_tensor* packedX = packed.input({features, steps, batch});
        packed.inputs[0].second = g.values(0);
        // The joint layer's bias is the first direction's followed by the second's, in step with
        // the output numbering of the weights below.
        std::vector<float> both(g.values(3));
        both.insert(both.end(), g.values(6).begin(), g.values(6).end());
        const int64_t gates = 4 * hidden;
        // Output n belongs to direction n / gates and to row n % gates of that direction's
        // weights. With hidden size 4 there are 16 gates, so output 18 reads row 2 of input 4, the
        // second direction's weights.
        const DenseLayer inputs = DenseLayer::make(
            features, 2 * gates, [&](int64_t k, int64_t n) { return g.values(size_t(1 + 3 * (n / gates)))[size_t(n % gates * features + k)]; },
            both.data());
        ggml_tensor* rows[2];
        for (int d = 0; d < 2; ++d) {
            // Transposes the recurrent weights so that all gates fed by one hidden value k lie
            // together. With 16 gates and hidden size 4, row 5 and k = 2 move from element 22 to
            // element 37. inputs.back() is the tensor just declared.
            rows[d] = packed.input({gates, hidden});
            for (int64_t r = 0; r < gates; ++r)
                for (int64_t k = 0; k < hidden; ++k)
                    packed.inputs.back().second[size_t(k * gates + r)] = g.values(size_t(2 + 3 * d))[size_t(r * hidden + k)];
        }
        DenseNode inputsNode(inputs);
        const std::vector<float> packedResult =
            packed.compute(DiarisationLayers::bidirectionalLstm(packed.graph.context(), packedX, inputsNode, rows));
        // The recurrent weights cut into the panels this processor's kernel reads (and into panels of
        // one vector of eight) add the same products in the same order.
        for (const int64_t panel : {LstmRecurrence::panelGates(gates), gates % 8 == 0 ? int64_t(8) : gates}) {
            LayerGraph panelled(c.threads);
            ggml_tensor* panelledX = panelled.input({features, steps, batch});
            panelled.inputs[0].second = g.values(0);
            ggml_tensor* panels[2];
            for (int d = 0; d < 2; ++d) {
                panels[d] = panelled.input({gates, hidden});
                // Panels follow one another, each holding panel gates for k = 0, then for k = 1
                // and so on. With hidden size 4 and panels of 8, row 13 and k = 2 land at 1 * 4 *
                // 8 + 2 * 8 + 5 = 53.
                for (int64_t r = 0; r < gates; ++r)
                    for (int64_t k = 0; k < hidden; ++k)
                        panelled.inputs.back().second[size_t(r / panel * hidden * panel + k * panel + r % panel)] =
                            g.values(size_t(2 + 3 * d))[size_t(r * hidden + k)];
            }
            // Compared exactly, as only the storage differs from the packed run. The same
            // inputsNode serves the packed graph and then each panelled one, so it has to work in
            // several graphs in turn.
            EXPECT_EQ(panelled.compute(DiarisationLayers::bidirectionalLstm(panelled.graph.context(), panelledX, inputsNode, panels, panel)),
                      packedResult)
                << "panels of " << panel;
        }

        std::vector<float> expected(static_cast<size_t>(2 * hidden * steps * batch));
        for (int64_t b = 0; b < batch; ++b) {
            for (int d = 0; d < 2; ++d) {
                const std::vector<float>& wi = g.values(size_t(1 + 3 * d));
                const std::vector<float>& wh = g.values(size_t(2 + 3 * d));
                const std::vector<float>& bi = g.values(size_t(3 + 3 * d));
                // The hidden and cell state start at zero for each sequence and each direction;
                // nothing carries over between them.
                std::vector<float> h(size_t(hidden), 0.0f), cell(size_t(hidden), 0.0f);
                for (int64_t s = 0; s < steps; ++s) {
                    // The second direction walks from the last step to the first, but its output
                    // is stored at the time t it read: with 6 steps, its first result goes to t =
                    // 5.
                    const int64_t t = d == 0 ? s : steps - 1 - s;
                    std::vector<float> gate(static_cast<size_t>(4 * hidden));
                    // All gate sums are finished before h changes, since each of them needs the
                    // hidden state of the previous step.
                    for (int64_t r = 0; r < 4 * hidden; ++r) {
                        float sum = bi[size_t(r)];
                        for (int64_t k = 0; k < features; ++k)
                            sum += wi[size_t(r * features + k)] * g.values(0)[size_t((b * steps + t) * features + k)];
                        for (int64_t k = 0; k < hidden; ++k)
                            sum += wh[size_t(r * hidden + k)] * h[size_t(k)];
                        gate[size_t(r)] = sum;
                    }
                    for (int64_t j = 0; j < hidden; ++j) {
                        // The sums come in four blocks of hidden values: input gate, forget gate,
                        // candidate and output gate. The cell is updated first, because the new
                        // hidden value on the next line is taken from the new cell.
                        cell[size_t(j)] = sigmoid(gate[size_t(hidden + j)]) * cell[size_t(j)] +
                                          sigmoid(gate[size_t(j)]) * std::tanh(gate[size_t(2 * hidden + j)]);
                        h[size_t(j)] = sigmoid(gate[size_t(3 * hidden + j)]) * std::tanh(cell[size_t(j)]);
                        // Each step holds the first direction's hidden values and then the
                        // second's. With hidden size 4 and 6 steps, sequence 1, t = 2, d = 1, j =
                        // 3 is element (6 + 2) * 8 + 4 + 3 = 71.
                        expected[size_t((b * steps + t) * 2 * hidden + d * hidden + j)] = h[size_t(j)];
                    }
                }
            }
        }
        expectNear(result, expected);
        expectNear(packedResult, expected);
    }
}

TEST(DiarisationLayersTest, InstanceNormMatchesAPlainLoop)
{
    const int64_t steps = 50, channels = 3, batch = 2;
    LayerGraph g;
    // Values between 2 and 5 keep the mean far from zero, so a layer that failed to subtract it
    // would be far off.
    ggml_tensor* x = g.input({steps, channels, batch}, 2.0f, 5.0f);
    ggml_tensor* weight = g.input({channels});
    ggml_tensor* bias = g.input({channels});
    const std::vector<float> result = g.compute(DiarisationLayers::instanceNorm(g.graph.context(), x, weight, bias));
    std::vector<float> expected(g.values(0).size());
    for (int64_t row = 0; row < channels * batch; ++row) {
        const float* in = g.values(0).data() + row * steps;
        double mean = 0.0, variance = 0.0;
        for (int64_t t = 0; t < steps; ++t)
            mean += in[t] / double(steps);
        for (int64_t t = 0; t < steps; ++t)
            variance += (in[t] - mean) * (in[t] - mean) / double(steps);
        // Rows run through the channels of one sequence and then the next, and the sequences share
        // weight and bias: row 4 is channel 1 of the second sequence.
        const int64_t channel = row % channels;
        for (int64_t t = 0; t < steps; ++t)
            expected[size_t(row * steps + t)] = float((in[t] - mean) / std::sqrt(variance + 1e-5) * g.values(1)[size_t(channel)] +
                                                      g.values(2)[size_t(channel)]);
    }
    expectNear(result, expected);
}

// Weights at another frame rate are resampled linearly with half-pixel centres before pooling.
TEST(DiarisationLayersTest, WeightedStatisticsMatchAPlainLoop)
{
    struct Case {
        const char* name;
        int64_t frames;
        bool silent;
    };
    for (const Case& c : {Case{"same rate", 9, false}, Case{"resampled", 20, false}, Case{"all weights zero", 20, true}}) {
        SCOPED_TRACE(c.name);
        const int64_t steps = 9, rows = 4;
        LayerGraph g;
        ggml_tensor* x = g.input({steps, rows, 1});
        ggml_tensor* w = g.input({c.frames, 1}, 0.0f, 1.0f);
        // Replaced before compute, which is when the values reach the tensor. With a weight sum of
        // zero the layer has to return zeros; a NaN from dividing by it would fail expectNear.
        if (c.silent)
            std::fill(g.inputs[1].second.begin(), g.inputs[1].second.end(), 0.0f);
        const std::vector<float> result = g.compute(DiarisationLayers::weightedStatistics(g.graph.context(), x, w));
        std::vector<double> weights(static_cast<size_t>(steps));
        const double scale = double(c.frames) / double(steps);
        for (int64_t t = 0; t < steps; ++t) {
            // From 20 frames to 9 steps the scale is 2.22, so step 0 reads position 0.61: 0.39 of
            // frame 0 and 0.61 of frame 1. At equal rates the position is t itself. The lower
            // bound of zero matters when there are fewer frames than steps: a scale of 0.5 would
            // put step 0 at -0.25.
            const double source = std::max(scale * (t + 0.5) - 0.5, 0.0);
            const int64_t left = int64_t(source);
            // At equal rates the last step would otherwise read one frame past the end, even
            // though its share there is zero.
            const int64_t right = std::min(left + 1, c.frames - 1);
            weights[size_t(t)] = (1 - (source - left)) * g.values(1)[size_t(left)] + (source - left) * g.values(1)[size_t(right)];
        }
        std::vector<float> expected(size_t(2 * rows), 0.0f);
        double v1 = 0.0, v2 = 0.0;
        for (double weight : weights) {
            v1 += weight;
            v2 += weight * weight;
        }
        // Silent weights skip the loop and leave the expected values at zero, as v1 would be a
        // zero divisor.
        for (int64_t r = 0; r < rows && !c.silent; ++r) {
            const float* in = g.values(0).data() + r * steps;
            double mean = 0.0, spread = 0.0;
            for (int64_t t = 0; t < steps; ++t)
                mean += in[t] * weights[size_t(t)] / v1;
            for (int64_t t = 0; t < steps; ++t)
                spread += (in[t] - mean) * (in[t] - mean) * weights[size_t(t)];
            expected[size_t(r)] = float(mean);
            // Deviations follow the means of all rows. The divisor is the weighted form of n - 1:
            // nine weights of 1 give v1 = 9 and v2 = 9, so 9 - 9 / 9 = 8.
            expected[size_t(rows + r)] = float(std::sqrt(spread / (v1 - v2 / v1)));
        }
        expectNear(result, expected);
    }
}

}
