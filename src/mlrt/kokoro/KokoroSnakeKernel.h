#pragma once

#include "KokoroSnakeKernels.h"

#include <algorithm>
#include <cmath>

namespace mlrt {

namespace {

// sin² through one reduction by π/2 and one odd polynomial: z = r + kπ/2 with |r| <= π/4 gives sin²(r)
// for even k and 1 - sin²(r) for odd k. π/2 is split in three floats so that, with fused multiply-adds,
// r keeps float accuracy for |k| far beyond the reduction limit.
constexpr float twoOverPi = 0x1.45f306p-1f;
constexpr float halfPi1 = 0x1.921fb6p+0f;
constexpr float halfPi2 = -0x1.777a5cp-25f;
constexpr float halfPi3 = -0x1.ee59dap-50f;
// The polynomial's coefficients for r³, r⁵ and r⁷, fitted on [-π/4, π/4].
constexpr float sine3 = -0x1.555546p-3f;
constexpr float sine5 = 0x1.11073cp-7f;
constexpr float sine7 = -0x1.9943f2p-13f;
// Past this |z| (and for infinities and NaN) a lane goes through the library's sine instead.
constexpr float reductionLimit = 65536.0f;
// Frames summed in float before the block's sums are added up in double.
constexpr int64_t sumBlock = 64;

// Vec is one vector width: its type, lanes and the few instructions these loops need.
template <typename Vec>
struct SnakeLoops {
    using V = typename Vec::type;
    static constexpr int64_t lanes = Vec::lanes;

    static V sineSquaredInRange(V z)
    {
        const V k = Vec::round(Vec::mul(z, Vec::set1(twoOverPi)));
        V r = Vec::fnma(k, Vec::set1(halfPi1), z);
        r = Vec::fnma(k, Vec::set1(halfPi2), r);
        r = Vec::fnma(k, Vec::set1(halfPi3), r);
        const V r2 = Vec::mul(r, r);
        V p = Vec::fma(Vec::set1(sine7), r2, Vec::set1(sine5));
        p = Vec::fma(p, r2, Vec::set1(sine3));
        const V s = Vec::fma(Vec::mul(p, r2), r, r);
        const V s2 = Vec::mul(s, s);
        return Vec::oddSelect(k, Vec::sub(Vec::set1(1.0f), s2), s2);
    }

    // Lanes out of the reduction's range are replaced one by one, so no lane's value depends on its
    // neighbours or on the vector width.
    static V sineSquared(V z)
    {
        const V inRange = sineSquaredInRange(z);
        if (Vec::allWithin(z, reductionLimit))
            return inRange;
        alignas(64) float args[lanes];
        alignas(64) float values[lanes];
        Vec::store(args, z);
        Vec::store(values, inRange);
        for (int64_t j = 0; j < lanes; ++j) {
            if (!(std::abs(args[j]) <= reductionLimit)) {
                const float s = std::sin(args[j]);
                values[j] = s * s;
            }
        }
        return Vec::load(values);
    }

    static void sineSquaredRow(const float* z, float* out, int64_t count)
    {
        int64_t i = 0;
        for (; i + lanes <= count; i += lanes)
            Vec::storeu(out + i, sineSquared(Vec::loadu(z + i)));
        if (i < count)
            Vec::storeFirst(out + i, sineSquared(Vec::loadFirst(z + i, count - i)), count - i);
    }

    static V snakeVector(const float* x, const float* factor, const float* offset, const float* alpha, const float* inverseAlpha,
                         int64_t i, int64_t n)
    {
        // With n a whole vector (a constant once inlined) these are plain loads.
        const V y = Vec::fma(Vec::loadFirst(x + i, n), Vec::loadFirst(factor + i, n), Vec::loadFirst(offset + i, n));
        const V wave = sineSquared(Vec::mul(Vec::loadFirst(alpha + i, n), y));
        return Vec::fma(wave, Vec::loadFirst(inverseAlpha + i, n), y);
    }

    static void snake(const float* x, float* out, int64_t channels, const float* factor, const float* offset, const float* alpha,
                      const float* inverseAlpha)
    {
        int64_t i = 0;
        for (; i + lanes <= channels; i += lanes)
            Vec::storeu(out + i, snakeVector(x, factor, offset, alpha, inverseAlpha, i, lanes));
        if (i < channels)
            Vec::storeFirst(out + i, snakeVector(x, factor, offset, alpha, inverseAlpha, i, channels - i), channels - i);
    }

    // Frames outermost, so each is read once, whole, in order; the block's float sums stay in cache.
    static void sums(const float* x, int64_t stride, int64_t channels, int64_t first, int64_t last, double* sums, double* squares)
    {
        for (int64_t c = 0; c < channels; c += tileChannels)
            tileSums(x + c, stride, std::min(tileChannels, channels - c), first, last, sums + c, squares + c);
    }

    static void tileSums(const float* x, int64_t stride, int64_t channels, int64_t first, int64_t last, double* sums, double* squares)
    {
        const int64_t padded = (channels + lanes - 1) / lanes * lanes;
        alignas(64) float blockSums[2 * tileChannels];
        float* blockSquares = blockSums + padded;
        for (int64_t start = first; start < last; start += sumBlock) {
            std::fill_n(blockSums, 2 * padded, 0.0f);
            for (int64_t t = start; t < std::min(last, start + sumBlock); ++t) {
                const float* row = x + t * stride;
                auto add = [&](int64_t i, V v) {
                    Vec::store(blockSums + i, Vec::add(Vec::load(blockSums + i), v));
                    Vec::store(blockSquares + i, Vec::fma(v, v, Vec::load(blockSquares + i)));
                };
                int64_t i = 0;
                for (; i + lanes <= channels; i += lanes)
                    add(i, Vec::loadu(row + i));
                if (i < channels)
                    add(i, Vec::loadFirst(row + i, channels - i));
            }
            for (int64_t c = 0; c < channels; ++c) {
                sums[c] += blockSums[c];
                squares[c] += blockSquares[c];
            }
        }
    }

    // Channels summed together: their block sums take 4 KB of the stack.
    static constexpr int64_t tileChannels = 512;
};

template <typename Vec>
KokoroSnakeKernels snakeKernels()
{
    return {SnakeLoops<Vec>::sums, SnakeLoops<Vec>::snake, SnakeLoops<Vec>::sineSquaredRow};
}

}

}
