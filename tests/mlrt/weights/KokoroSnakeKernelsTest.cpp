#include "mlrt/diarisation/ConvolutionRows.h"
#include "mlrt/kokoro/KokoroSnakeKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

using namespace mlrt;

namespace {

struct KernelSet {
    const char* name;
    KokoroSnakeKernels kernels;
};

std::vector<KernelSet> kernelSets()
{
    std::vector<KernelSet> sets{{"AVX2", KokoroSnakeKernels::avx2()}};
    if (ConvolutionRows::hasAvx512())
        sets.push_back({"AVX-512", KokoroSnakeKernels::avx512()});
    return sets;
}

// Finite arguments where a reduction or polynomial goes wrong first: zero and tiny values, a dense
// sweep, the neighbours of multiples of π/2, large values up to the reduction limit and past it.
std::vector<float> sineArguments()
{
    std::vector<float> z{0.0f, -0.0f, 1e-40f, -1e-30f, 1e-6f, -1e-3f};
    for (float v = -20.0f; v <= 20.0f; v += 0.0137f)
        z.push_back(v);
    for (int k = -45000; k <= 45000; k += 37) {
        const auto multiple = float(k * std::numbers::pi / 2);
        z.insert(z.end(), {multiple, std::nextafter(multiple, 1e9f), std::nextafter(multiple, -1e9f)});
    }
    for (float v = 20.0f; v < 1e7f; v *= 1.0137f)
        z.insert(z.end(), {v, -v});
    z.insert(z.end(), {65536.0f, 65537.0f, -1e5f, 1e20f, -3e38f});
    return z;
}

// Within two float roundings at 1 of the exact sin², for every argument and both instruction sets;
// not-a-number for infinities and NaN.
TEST(KokoroSnakeKernelsTest, SineSquaredMatchesTheLibrarySineAtAnyArgument)
{
    const std::vector<float> z = sineArguments();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> notFinite{infinity, -infinity, std::nanf(""), 1.0f, -infinity};
    for (const KernelSet& set : kernelSets()) {
        SCOPED_TRACE(set.name);
        std::vector<float> out(z.size());
        set.kernels.sineSquared(z.data(), out.data(), int64_t(z.size()));
        int misses = 0;
        for (size_t i = 0; i < z.size() && misses < 5; ++i) {
            const double exact = std::pow(std::sin(double(z[i])), 2);
            const bool close = std::abs(out[i] - exact) <= 2.4e-7;
            EXPECT_TRUE(close) << "sin²(" << z[i] << ") = " << out[i] << ", expected " << exact;
            misses += close ? 0 : 1;
        }
        std::vector<float> special(notFinite.size());
        set.kernels.sineSquared(notFinite.data(), special.data(), int64_t(notFinite.size()));
        EXPECT_TRUE(std::isnan(special[0]) && std::isnan(special[1]) && std::isnan(special[2]) && std::isnan(special[4]));
        EXPECT_NEAR(special[3], std::pow(std::sin(1.0), 2), 1.2e-7) << "a finite lane beside non-finite ones";
    }
}

// A frame of 37 channels (whole vectors and a tail for both widths), with alphas from small to large:
// y + sin²(αy)/α from the same inputs in double, and nothing written past the frame.
TEST(KokoroSnakeKernelsTest, SnakeMatchesItsDefinitionOnEveryChannel)
{
    constexpr int64_t channels = 37;
    std::vector<float> x, factor, offset, alpha, inverseAlpha;
    for (int64_t c = 0; c < channels; ++c) {
        x.push_back(float(std::sin(0.7 * double(c)) * 3.0));
        factor.push_back(0.5f + 0.1f * float(c % 7));
        offset.push_back(0.2f * float(c % 5) - 0.4f);
        alpha.push_back(c % 3 == 0 ? 0.05f : c % 3 == 1 ? 1.0f : 9.0f);
        inverseAlpha.push_back(1.0f / alpha.back());
    }
    const float sentinel = 12345.0f;
    for (const KernelSet& set : kernelSets()) {
        SCOPED_TRACE(set.name);
        std::vector<float> out(channels + 16, sentinel);
        set.kernels.snake(x.data(), out.data(), channels, factor.data(), offset.data(), alpha.data(), inverseAlpha.data());
        for (int64_t c = 0; c < channels; ++c) {
            const double y = double(x[size_t(c)]) * factor[size_t(c)] + offset[size_t(c)];
            const double a = alpha[size_t(c)];
            const double expected = y + std::pow(std::sin(a * y), 2) / a;
            EXPECT_NEAR(out[size_t(c)], expected, 1e-6 * std::max(1.0, std::abs(expected))) << "channel " << c;
        }
        for (size_t i = channels; i < out.size(); ++i)
            ASSERT_EQ(out[i], sentinel) << "written past the frame at " << i;
    }
}

// 603 channels (more than one tile, with a tail) over a range of frames that starts and ends inside
// blocks; rows carry padding the sums must not read, and the sums are added to what is there.
TEST(KokoroSnakeKernelsTest, SumsAddEachChannelsSumAndSquaresOverTheFrameRange)
{
    constexpr int64_t channels = 603;
    constexpr int64_t stride = channels + 5;
    constexpr int64_t frames = 300;
    constexpr int64_t first = 70;
    constexpr int64_t last = 290;
    std::vector<float> x(size_t(stride * frames), 1e30f);
    for (int64_t t = 0; t < frames; ++t)
        for (int64_t c = 0; c < channels; ++c)
            x[size_t(t * stride + c)] = float(2.0 + std::sin(0.01 * double(t * 31 + c * 17)) + 0.001 * double(c));
    for (const KernelSet& set : kernelSets()) {
        SCOPED_TRACE(set.name);
        std::vector<double> sums(channels, 1.5), squares(channels, -2.0);
        set.kernels.sums(x.data(), stride, channels, first, last, sums.data(), squares.data());
        for (int64_t c = 0; c < channels; ++c) {
            double sum = 1.5, square = -2.0;
            for (int64_t t = first; t < last; ++t) {
                const double v = x[size_t(t * stride + c)];
                sum += v;
                square += v * v;
            }
            ASSERT_NEAR(sums[size_t(c)], sum, 1e-6 * std::abs(sum)) << "channel " << c;
            ASSERT_NEAR(squares[size_t(c)], square, 1e-6 * std::abs(square)) << "channel " << c;
        }
    }
}

// Results must not depend on the processor: the AVX-512 loops give the AVX2 ones' values bit for bit.
TEST(KokoroSnakeKernelsTest, BothInstructionSetsGiveIdenticalResults)
{
    if (!ConvolutionRows::hasAvx512())
        GTEST_SKIP() << "this processor has no AVX-512";
    const KokoroSnakeKernels narrow = KokoroSnakeKernels::avx2();
    const KokoroSnakeKernels wide = KokoroSnakeKernels::avx512();
    const std::vector<float> z = sineArguments();
    std::vector<float> a(z.size()), b(z.size());
    narrow.sineSquared(z.data(), a.data(), int64_t(z.size()));
    wide.sineSquared(z.data(), b.data(), int64_t(z.size()));
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);

    constexpr int64_t channels = 45;
    constexpr int64_t frames = 130;
    std::vector<float> x(size_t(channels * frames)), factor(channels, 1.3f), offset(channels, -0.2f), alpha(channels, 0.7f),
        inverseAlpha(channels, 1.0f / 0.7f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(std::sin(0.37 * double(i)) * 4.0);
    std::vector<float> snakeA(channels), snakeB(channels);
    narrow.snake(x.data(), snakeA.data(), channels, factor.data(), offset.data(), alpha.data(), inverseAlpha.data());
    wide.snake(x.data(), snakeB.data(), channels, factor.data(), offset.data(), alpha.data(), inverseAlpha.data());
    EXPECT_EQ(std::memcmp(snakeA.data(), snakeB.data(), channels * sizeof(float)), 0);
    std::vector<double> sumsA(2 * channels, 0.0), sumsB(2 * channels, 0.0);
    narrow.sums(x.data(), channels, channels, 0, frames, sumsA.data(), sumsA.data() + channels);
    wide.sums(x.data(), channels, channels, 0, frames, sumsB.data(), sumsB.data() + channels);
    EXPECT_EQ(std::memcmp(sumsA.data(), sumsB.data(), sumsA.size() * sizeof(double)), 0);
}

}
