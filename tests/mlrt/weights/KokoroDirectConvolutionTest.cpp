/*
 * Compares the direct convolution kernels with a plain sum in double precision over random
 * operands. The operands are generated from a shape, packed into the kernels' panel layout and run
 * once per thread index, for each instruction set and several thread counts. A last test goes
 * through the graph operation, which receives the kernel unpacked.
 */
#include "KokoroReferenceModel.h"

#include "mlrt/diarisation/ConvolutionRows.h"
#include "mlrt/kokoro/KokoroConvolutionTask.h"
#include "mlrt/kokoro/KokoroDirectConvolution.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace mlrt;

namespace {

// The length counts output frames; the padded input is longer.
struct Shape {
    int64_t in;
    int64_t out;
    int64_t width;
    int64_t dilation;
    int64_t length;
    bool bias;
    bool residual;
};

// A convolution's operands with random values: padded input [frames][in], kernel in ggml order
// [out][in][width], bias [out], residual [length][out].
struct Operands {
    explicit Operands(const Shape& s) : shape(s)
    {
        // Seeding from the shape gives every instruction set and thread count the same operands.
        std::mt19937 random(unsigned(s.in * 131 + s.out * 7 + s.width + s.length));
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        auto fill = [&](std::vector<float>& v, int64_t count) {
            v.resize(size_t(count));
            for (float& x : v)
                x = value(random);
        };
        // Each output frame reaches dilation * (width - 1) frames ahead: length 25, width 7 and
        // dilation 5 need 25 + 30 = 55 input frames.
        fill(input, (s.length + s.dilation * (s.width - 1)) * s.in);
        fill(kernel, s.out * s.in * s.width);
        fill(bias, s.bias ? s.out : 0);
        fill(residual, s.residual ? s.length * s.out : 0);
    }

    // Summed in double, straight from the definition.
    std::vector<float> expected() const
    {
        const Shape& s = shape;
        std::vector<float> out(size_t(s.length * s.out));
        for (int64_t t = 0; t < s.length; ++t)
            for (int64_t o = 0; o < s.out; ++o) {
                double sum = s.bias ? bias[size_t(o)] : 0.0;
                for (int64_t i = 0; i < s.in; ++i)
                    for (int64_t k = 0; k < s.width; ++k)
                        sum += double(kernel[size_t((o * s.in + i) * s.width + k)]) * input[size_t((t + k * s.dilation) * s.in + i)];
                if (s.residual)
                    sum += residual[size_t(t * s.out + o)];
                out[size_t(t * s.out + o)] = float(sum);
            }
        return out;
    }

    // The kernels' layout: panels of 16 output channels, [panel][tap][input channel][16], zeros past
    // the last channel, then the bias [panel][16].
    std::vector<float> packed() const
    {
        const Shape& s = shape;
        // Rounded up, so 22 output channels take 2 panels and the last 10 lanes of the second stay
        // zero.
        const int64_t panels = (s.out + 15) / 16;
        std::vector<float> out(size_t(KokoroConvolutionTask::packedSize(s.width, s.in, s.out)), 0.0f);
        // For 3 inputs and width 3, output 17, tap 1, input 2 lands at ((1 * 3 + 1) * 3 + 2) * 16
        // + 1 = 225.
        for (int64_t o = 0; o < s.out; ++o) {
            for (int64_t i = 0; i < s.in; ++i)
                for (int64_t k = 0; k < s.width; ++k)
                    out[size_t((((o / 16) * s.width + k) * s.in + i) * 16 + o % 16)] = kernel[size_t((o * s.in + i) * s.width + k)];
            if (s.bias)
                out[size_t(panels * s.width * s.in * 16 + o)] = bias[size_t(o)];
        }
        return out;
    }

    Shape shape;
    std::vector<float> input, kernel, bias, residual;
};

// Output channels in one, two and three panels (an odd one left over for the two-panel tiles) and in
// part-filled panels, lengths around whole tiles and across the cache blocks of a wide input, the
// dilations and widths the generator uses, bias and residual each alone.
const Shape shapes[] = {
    {5, 16, 1, 1, 1, false, false}, {3, 32, 3, 1, 11, true, false},   {7, 48, 3, 3, 13, false, true},   {17, 32, 7, 5, 25, true, true},
    {9, 22, 7, 1, 14, true, false}, {6, 5, 3, 1, 12, false, true},    {1100, 48, 3, 1, 131, true, true}, {128, 128, 11, 5, 97, true, true},
};

using Kernel = std::function<void(const KokoroConvolutionTask&, int, int)>;

void expectMatches(const Shape& s, const Kernel& run, int threads)
{
    const Operands operands(s);
    const std::vector<float> packed = operands.packed();
    // The filler makes output that no thread wrote stand out from computed values.
    std::vector<float> out(size_t(s.length * s.out), -7.0f);
    KokoroConvolutionTask task;
    task.input = operands.input.data();
    task.inputStride = s.in;
    task.in = s.in;
    task.packed = packed.data();
    task.width = s.width;
    task.dilation = s.dilation;
    // Set even for shapes without bias: the packed block then holds zeros there, which add
    // nothing.
    task.bias = packed.data() + (s.out + 15) / 16 * 16 * s.width * s.in;
    task.residual = s.residual ? operands.residual.data() : nullptr;
    task.residualStride = s.out;
    task.out = out.data();
    task.outChannels = s.out;
    task.length = s.length;
    // The shares run one after another, so this checks that together they cover the output, not
    // that they can overlap in time.
    for (int ith = 0; ith < threads; ++ith)
        run(task, ith, threads);
    // The bound grows with the number of products summed per output value, from 0.001 for 5 inputs
    // and width 1 to about 0.28 for 128 inputs and width 11.
    expectClose(out, operands.expected(), 2e-4f * float(s.in * s.width));
}

TEST(KokoroDirectConvolutionTest, EachInstructionSetMatchesTheDefinitionOverShapesAndThreadSplits)
{
    std::vector<std::pair<const char*, Kernel>> runs = {{"AVX2", KokoroConvolutionTask::runAvx2}};
    // Executing AVX-512 instructions on a processor without them would end the test program, so
    // that kernel joins only where it is supported.
    if (ConvolutionRows::hasAvx512())
        runs.emplace_back("AVX-512", KokoroConvolutionTask::runAvx512);
    for (const auto& [name, run] : runs)
        for (const Shape& s : shapes)
            for (const int threads : {1, 3, 8}) {
                SCOPED_TRACE(::testing::Message() << name << ", in " << s.in << ", out " << s.out << ", width " << s.width << ", dilation "
                                                  << s.dilation << ", length " << s.length << ", " << threads << " threads");
                expectMatches(s, run, threads);
            }
}

TEST(KokoroDirectConvolutionTest, GraphOpPacksTheKernelAndTakesBiasAndResidual)
{
    // The second shape passes null for bias and residual, and its 22 outputs leave a panel
    // part-filled.
    for (const Shape& s : {Shape{9, 32, 7, 3, 29, true, true}, Shape{9, 22, 3, 1, 29, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "bias and residual " << s.bias);
        const Operands operands(s);
        ReferenceGraph graph;
        // ggml lists the innermost dimension first, so [out][in][width] data is declared as width,
        // in, out.
        ggml_tensor* kernel = graph.floats(operands.kernel, {s.width, s.in, s.out});
        ggml_tensor* y = KokoroDirectConvolution::apply(
            graph.context(), graph.floats(operands.input, {s.in, s.length + s.dilation * (s.width - 1)}), kernel,
            s.bias ? graph.floats(operands.bias, {s.out}) : nullptr, s.residual ? graph.floats(operands.residual, {s.out, s.length}) : nullptr,
            int(s.dilation));
        Result<std::vector<std::vector<float>>> out = graph.run({y});
        ASSERT_TRUE(out) << out.error().message;
        expectClose(out.value()[0], operands.expected(), 2e-4f * float(s.in * s.width));
    }
}

}
