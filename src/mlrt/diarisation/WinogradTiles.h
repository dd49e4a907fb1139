#pragma once

#include "WinogradConvolution.h"

#include <algorithm>
#include <vector>

namespace mlrt {

namespace {

// Sizes of one convolution's tiling: tiles of 2×2 outputs taken in strips of three vectors, and the
// length of a split input row, whole strips and one vector more.
template <typename Vec>
struct WinogradGeometry {
    static constexpr int64_t strip = 3 * Vec::lanes;
    int64_t tilesX = 0;
    int64_t tilesY = 0;
    int64_t planes = 0;  // entries of one padded input row's even or odd plane

    explicit WinogradGeometry(const WinogradRows& c)
        : tilesX((c.width + 1) / 2), tilesY((c.height + 1) / 2), planes((tilesX + strip - 1) / strip * strip + Vec::lanes)
    {
    }
};

float* winogradBuffer(int64_t count)
{
    thread_local std::vector<float> buffer;
    if (buffer.size() < size_t(count))
        buffer.resize(size_t(count));
    return buffer.data();
}

// Input row y (zeros outside the input) of one channel split into the even and odd columns of its padded
// form (one zero column in front): tile t's four columns are even[t], odd[t], even[t + 1], odd[t + 1].
template <typename Vec>
void splitRow(const WinogradRows& c, const float* channel, int64_t y, int64_t planes, float* even, float* odd)
{
    if (y < 0 || y >= c.height) {
        std::fill(even, even + planes, 0.0f);
        std::fill(odd, odd + planes, 0.0f);
        return;
    }
    const float* row = channel + y * c.width;
    // Column x of the row is padded column x + 1: odd[i] holds column 2i, even[i + 1] column 2i + 1.
    even[0] = 0.0f;
    int64_t i = 0;
    for (; 2 * (i + Vec::lanes) <= c.width; i += Vec::lanes)
        Vec::deinterleave(row + 2 * i, odd + i, even + 1 + i);
    for (; 2 * i < c.width; ++i) {
        odd[i] = row[2 * i];
        even[i + 1] = 2 * i + 1 < c.width ? row[2 * i + 1] : 0.0f;
    }
    std::fill(odd + i, odd + planes, 0.0f);
    std::fill(even + i + 1, even + planes, 0.0f);
}

// Split input rows, every channel of each, in four slots ([slot][in][2][planes]): row r sits in slot
// (r + 1) % 4, so the four rows a tile row reads are in different slots and the two it shares with the
// next tile row stay.
template <typename Vec>
struct SplitRows {
    float* slots = nullptr;
    int64_t held[4] = {-2, -2, -2, -2};

    // The slots of tile row ty's four input rows, split where not already.
    void load(const WinogradRows& c, const WinogradGeometry<Vec>& g, int64_t ty, const float* rows[4])
    {
        const int64_t in = c.kernel->in;
        for (int64_t r = 0; r < 4; ++r) {
            const int64_t y = 2 * ty - 1 + r;
            const int64_t slot = (y + 1) % 4;
            float* at = slots + slot * in * 2 * g.planes;
            if (held[slot] != y) {
                for (int64_t channel = 0; channel < in; ++channel)
                    splitRow<Vec>(c, c.input + channel * c.width * c.height, y, g.planes, at + channel * 2 * g.planes,
                                  at + (channel * 2 + 1) * g.planes);
                held[slot] = y;
            }
            rows[r] = at;
        }
    }
};

// Bᵀ d B of the tiles of one strip t… (the vectors that hold count tiles), for every input channel:
// v[16][in][strip].
template <typename Vec>
void transformInput(const WinogradRows& c, const WinogradGeometry<Vec>& g, const float* const split[4], int64_t t, int64_t count,
                    float* v)
{
    using V = typename Vec::type;
    const int64_t in = c.kernel->in;
    for (int64_t channel = 0; channel < in; ++channel) {
        for (int64_t j = 0; j < count; j += Vec::lanes) {
            V d[4][4];
            for (int64_t r = 0; r < 4; ++r) {
                const float* even = split[r] + channel * 2 * g.planes + t + j;
                const float* odd = even + g.planes;
                const V d0 = Vec::load(even), d1 = Vec::load(odd), d2 = Vec::load(even + 1), d3 = Vec::load(odd + 1);
                d[r][0] = Vec::sub(d0, d2);
                d[r][1] = Vec::add(d1, d2);
                d[r][2] = Vec::sub(d2, d1);
                d[r][3] = Vec::sub(d1, d3);
            }
            for (int64_t b = 0; b < 4; ++b) {
                const V columns[4] = {Vec::sub(d[0][b], d[2][b]), Vec::add(d[1][b], d[2][b]), Vec::sub(d[2][b], d[1][b]),
                                      Vec::sub(d[1][b], d[3][b])};
                for (int64_t a = 0; a < 4; ++a)
                    Vec::store(v + ((a * 4 + b) * in + channel) * g.strip + j, columns[a]);
            }
        }
    }
}

// The 16 products of one block of output channels over one strip of tiles: m[16][block][strip].
template <typename Vec, int Vectors>
void multiplyStrip(const WinogradRows& c, const WinogradGeometry<Vec>& g, const float* v, int64_t blockIndex, float* m)
{
    using V = typename Vec::type;
    constexpr int64_t block = Vec::block;
    const int64_t in = c.kernel->in;
    const int64_t blocks = c.kernel->out / block;
    for (int64_t e = 0; e < 16; ++e) {
        V sums[block][Vectors];
#pragma GCC unroll 8
        for (int64_t o = 0; o < block; ++o)
#pragma GCC unroll 3
            for (int j = 0; j < Vectors; ++j)
                sums[o][j] = Vec::set1(0.0f);
        const float* w = c.kernel->packed.data() + (e * blocks + blockIndex) * in * block;
        const float* x = v + e * in * g.strip;
        for (int64_t i = 0; i < in; ++i, w += block, x += g.strip) {
            V values[Vectors];
#pragma GCC unroll 3
            for (int j = 0; j < Vectors; ++j)
                values[j] = Vec::load(x + j * Vec::lanes);
#pragma GCC unroll 8
            for (int64_t o = 0; o < block; ++o) {
                const V weight = Vec::set1(w[o]);
#pragma GCC unroll 3
                for (int j = 0; j < Vectors; ++j)
                    sums[o][j] = Vec::fma(weight, values[j], sums[o][j]);
            }
        }
        // Unrolled, or GCC copies the sums through the stack with a string move.
#pragma GCC unroll 8
        for (int64_t o = 0; o < block; ++o)
#pragma GCC unroll 3
            for (int j = 0; j < Vectors; ++j)
                Vec::store(m + (e * block + o) * g.strip + j * Vec::lanes, sums[o][j]);
    }
}

// Aᵀ m A of one output channel's tiles t… (count of them), plus bias, residual and the clamp, written to
// output rows 2 ty and 2 ty + 1.
template <typename Vec>
void transformOutput(const WinogradRows& c, const WinogradGeometry<Vec>& g, const float* m, int64_t channel, int64_t o, int64_t ty,
                     int64_t t, int64_t count)
{
    using V = typename Vec::type;
    constexpr int64_t block = Vec::block;
    const V bias = Vec::set1(c.bias[channel]);
    for (int64_t j = 0; j * Vec::lanes < count; ++j) {
        V s[4][2];
        for (int64_t a = 0; a < 4; ++a) {
            const float* row = m + ((a * 4) * block + o) * g.strip + j * Vec::lanes;
            const V m0 = Vec::load(row), m1 = Vec::load(row + block * g.strip), m2 = Vec::load(row + 2 * block * g.strip),
                    m3 = Vec::load(row + 3 * block * g.strip);
            s[a][0] = Vec::add(Vec::add(m0, m1), m2);
            s[a][1] = Vec::sub(Vec::sub(m1, m2), m3);
        }
        for (int64_t r = 0; r < 2; ++r) {
            const int64_t y = 2 * ty + r;
            if (y >= c.height)
                break;
            V pair[2];
            for (int64_t b = 0; b < 2; ++b)
                pair[b] = Vec::add(r == 0 ? Vec::add(Vec::add(s[0][b], s[1][b]), s[2][b]) : Vec::sub(Vec::sub(s[1][b], s[2][b]), s[3][b]),
                                   bias);
            alignas(64) float values[2 * Vec::lanes];
            Vec::interleave(pair[0], pair[1], values);
            const int64_t x0 = 2 * (t + j * Vec::lanes);
            const int64_t columns = std::min<int64_t>(2 * Vec::lanes, c.width - x0);
            const int64_t at = (channel * c.height + y) * c.width + x0;
            // Whole vectors of columns directly; the row's last few one by one.
            for (int64_t h = 0; h < 2; ++h) {
                const int64_t first = h * Vec::lanes;
                const int64_t n = std::min<int64_t>(Vec::lanes, columns - first);
                if (n == Vec::lanes) {
                    V value = Vec::load(values + first);
                    if (c.residual)
                        value = Vec::add(value, Vec::load(c.residual + at + first));
                    if (c.rectify)
                        value = Vec::max(value, Vec::set1(0.0f));
                    Vec::store(c.out + at + first, value);
                    continue;
                }
                for (int64_t x = first; x < first + n; ++x) {
                    const float value = c.residual ? values[x] + c.residual[at + x] : values[x];
                    c.out[at + x] = c.rectify && !(value > 0.0f) ? 0.0f : value;
                }
            }
        }
    }
}

// Asks for the output and residual lines that block b's tiles t… (count of them) will write and read, so
// they arrive while the products run: one block's channels and rows are too many streams for the
// hardware's prefetcher.
template <typename Vec>
void prefetchOutputs(const WinogradRows& c, int64_t b, int64_t ty, int64_t t, int64_t count)
{
    constexpr int64_t line = 64 / sizeof(float);
    const int64_t x0 = 2 * t;
    const int64_t x1 = std::min(c.width, 2 * (t + count));
    for (int64_t channel = b * Vec::block; channel < (b + 1) * Vec::block; ++channel)
        for (int64_t y = 2 * ty; y < std::min(c.height, 2 * ty + 2); ++y) {
            const int64_t row = (channel * c.height + y) * c.width;
            for (int64_t x = x0; x < x1; x += line) {
                __builtin_prefetch(c.out + row + x, 1);
                if (c.residual)
                    __builtin_prefetch(c.residual + row + x, 0);
            }
        }
}

// Tasks are tile rows, each split into groups of output channels so that every thread has work even
// when there are few rows.
template <typename Vec>
void winograd(const WinogradRows& c, int ith, int nth)
{
    const WinogradGeometry<Vec> g(c);
    constexpr int64_t block = Vec::block;
    const int64_t blocks = c.kernel->out / block;
    const int64_t groups = std::clamp<int64_t>((2 * nth + g.tilesY - 1) / g.tilesY, 1, blocks);
    const int64_t tasks = g.tilesY * groups;
    const int64_t begin = tasks * ith / nth;
    const int64_t end = tasks * (ith + 1) / nth;
    if (begin == end)
        return;
    const int64_t transformed = 16 * c.kernel->in * g.strip;
    const int64_t split = 8 * c.kernel->in * g.planes;
    float* const v = winogradBuffer(transformed + split + 16 * block * g.strip + 64);
    SplitRows<Vec> splitRows{v + transformed};
    float* const m = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(splitRows.slots + split) + 63) & ~uintptr_t(63));
    const float* rows[4];
    for (int64_t task = begin; task < end; ++task) {
        const int64_t ty = task / groups;
        const int64_t group = task % groups;
        splitRows.load(c, g, ty, rows);
        // One strip's transformed input serves every block of the group while it is in cache.
        for (int64_t t = 0; t < g.tilesX; t += g.strip) {
            const int64_t count = std::min(g.strip, g.tilesX - t);
            transformInput<Vec>(c, g, rows, t, count, v);
            for (int64_t b = blocks * group / groups; b < blocks * (group + 1) / groups; ++b) {
                prefetchOutputs<Vec>(c, b, ty, t, count);
                if (count > 2 * Vec::lanes)
                    multiplyStrip<Vec, 3>(c, g, v, b, m);
                else if (count > Vec::lanes)
                    multiplyStrip<Vec, 2>(c, g, v, b, m);
                else
                    multiplyStrip<Vec, 1>(c, g, v, b, m);
                for (int64_t o = 0; o < block; ++o)
                    transformOutput<Vec>(c, g, m, b * block + o, o, ty, t, count);
            }
        }
    }
}

}

}
