#pragma once

#include "WinogradConvolution.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mlrt {

namespace {

// Tiles t… (count of them, at most one vector) of tile row ty.
struct TileVector {
    int64_t ty = 0;
    int64_t t = 0;
    int64_t count = 0;
};

// Sizes of one convolution's tiling: tiles of 2×2 outputs in vectors that each keep to one tile row,
// taken row after row in strips of at most three vectors. Strips run on into the next row, so images
// of few tiles a row still fill whole strips; the vectors are shared evenly among the strips, as a last
// strip of one vector would spend its products waiting on loads.
template <typename Vec>
struct WinogradGeometry {
    static constexpr int64_t strip = 3 * Vec::lanes;
    int64_t tilesX = 0;
    int64_t tilesY = 0;
    int64_t rowVectors = 0;  // of tiles in a row
    int64_t vectors = 0;     // in the image
    int64_t strips = 0;

    explicit WinogradGeometry(const WinogradRows& c)
        : tilesX((c.width + 1) / 2), tilesY((c.height + 1) / 2), rowVectors((tilesX + Vec::lanes - 1) / Vec::lanes),
          vectors(rowVectors * tilesY), strips((vectors + 2) / 3)
    {
    }
    // The first vector of strip i; i = strips gives the image's end.
    int64_t stripStart(int64_t i) const { return vectors * i / strips; }
    TileVector vector(int64_t k) const
    {
        const int64_t t = k % rowVectors * Vec::lanes;
        return {k / rowVectors, t, std::min(Vec::lanes, tilesX - t)};
    }
    // f(ty, t, count) for each run of vectors first… (count of them) that lies in one tile row.
    template <typename F>
    void forEachRun(int64_t first, int64_t count, F&& f) const
    {
        for (int64_t k = first; k < first + count;) {
            const int64_t end = std::min(first + count, (k / rowVectors + 1) * rowVectors);
            const TileVector start = vector(k);
            const TileVector last = vector(end - 1);
            f(start.ty, start.t, last.t + last.count - start.t);
            k = end;
        }
    }
};

float* winogradBuffer(int64_t count)
{
    thread_local std::vector<float> buffer;
    if (buffer.size() < size_t(count))
        buffer.resize(size_t(count));
    return buffer.data();
}

// The four columns of tiles t… (one vector of them) in one input row (null outside the input): column k
// of tile i is row[2 (t + i) - 1 + k], zero outside the row. Loaded straight from the row and split into
// even and odd columns; a row's first and last vectors load only the columns the row has.
template <typename Vec>
void tileColumns(const WinogradRows& c, const float* row, int64_t t, typename Vec::type d[4])
{
    constexpr int64_t lanes = Vec::lanes;
    if (!row) {
        for (int64_t k = 0; k < 4; ++k)
            d[k] = Vec::set1(0.0f);
        return;
    }
    const int64_t first = 2 * t - 1;
    if (first < 0 || first + 2 * lanes + 2 > c.width) {
        Vec::deinterleave(Vec::loadWithin(row, first, c.width), Vec::loadWithin(row, first + lanes, c.width), d[0], d[1]);
        Vec::deinterleave(Vec::loadWithin(row, first + 2, c.width), Vec::loadWithin(row, first + lanes + 2, c.width), d[2], d[3]);
        return;
    }
    const float* at = row + first;
    Vec::deinterleave(Vec::load(at), Vec::load(at + lanes), d[0], d[1]);
    Vec::deinterleave(Vec::load(at + 2), Vec::load(at + lanes + 2), d[2], d[3]);
}

// Bᵀ d B of one vector of tiles t… in one input channel (its rows at offset `channel` from the tile
// row's four rows), stored at out with the 16 products' planes `stride` apart. Inside: all four rows
// exist and the tiles' columns lie within them, so the loads need no checks.
template <typename Vec, bool Inside>
void transformVector(const WinogradRows& c, const float* const rows[4], int64_t channel, int64_t t, float* out, int64_t stride)
{
    using V = typename Vec::type;
    V d[4][4];
#pragma GCC unroll 4
    for (int64_t r = 0; r < 4; ++r) {
        V columns[4];
        if (Inside) {
            const float* at = rows[r] + channel + 2 * t - 1;
            Vec::deinterleave(Vec::load(at), Vec::load(at + Vec::lanes), columns[0], columns[1]);
            Vec::deinterleave(Vec::load(at + 2), Vec::load(at + Vec::lanes + 2), columns[2], columns[3]);
        } else {
            tileColumns<Vec>(c, rows[r] ? rows[r] + channel : nullptr, t, columns);
        }
        d[r][0] = Vec::sub(columns[0], columns[2]);
        d[r][1] = Vec::add(columns[1], columns[2]);
        d[r][2] = Vec::sub(columns[2], columns[1]);
        d[r][3] = Vec::sub(columns[1], columns[3]);
    }
#pragma GCC unroll 4
    for (int64_t b = 0; b < 4; ++b) {
        const V columns[4] = {Vec::sub(d[0][b], d[2][b]), Vec::add(d[1][b], d[2][b]), Vec::sub(d[2][b], d[1][b]),
                              Vec::sub(d[1][b], d[3][b])};
#pragma GCC unroll 4
        for (int64_t a = 0; a < 4; ++a)
            Vec::store(out + (a * 4 + b) * stride, columns[a]);
    }
}

// Bᵀ d B of the vectors of tiles first… (count of them) of one strip, for every input channel:
// v[16][in][strip], vector j at j × lanes.
template <typename Vec>
void transformInput(const WinogradRows& c, const WinogradGeometry<Vec>& g, int64_t first, int64_t count, float* v)
{
    const int64_t in = c.kernel->in;
    const int64_t plane = c.width * c.height;
    for (int64_t j = 0; j < count; ++j) {
        const TileVector tiles = g.vector(first + j);
        // Channel 0's input rows 2 ty - 1 … 2 ty + 2, null outside the input.
        const float* rows[4];
        for (int64_t r = 0; r < 4; ++r) {
            const int64_t y = 2 * tiles.ty - 1 + r;
            rows[r] = y >= 0 && y < c.height ? c.input + y * c.width : nullptr;
        }
        const int64_t left = 2 * tiles.t - 1;
        const bool inside = rows[0] && rows[3] && left >= 0 && left + 2 * Vec::lanes + 2 <= c.width;
        float* out = v + j * Vec::lanes;
        for (int64_t channel = 0; channel < in; ++channel, out += g.strip) {
            if (inside)
                transformVector<Vec, true>(c, rows, channel * plane, tiles.t, out, in * g.strip);
            else
                transformVector<Vec, false>(c, rows, channel * plane, tiles.t, out, in * g.strip);
        }
    }
}

// The 16 products of one block of output channels over one strip of tiles: m[16][block][strip].
// After each, between(e) with the product's index e.
template <typename Vec, int Vectors, typename Between>
void multiplyStrip(const WinogradRows& c, const WinogradGeometry<Vec>& g, const float* v, int64_t blockIndex, float* m,
                   Between&& between)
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
        between(e);
    }
}

// Aᵀ m A of one output channel's tiles in vector j of the strip, plus bias, residual and the clamp,
// written to output rows 2 ty and 2 ty + 1.
template <typename Vec>
void transformOutput(const WinogradRows& c, const WinogradGeometry<Vec>& g, const float* m, int64_t channel, int64_t o, int64_t j,
                     const TileVector& tiles)
{
    using V = typename Vec::type;
    constexpr int64_t block = Vec::block;
    const V bias = Vec::set1(c.bias[channel]);
    V s[4][2];
    for (int64_t a = 0; a < 4; ++a) {
        const float* row = m + ((a * 4) * block + o) * g.strip + j * Vec::lanes;
        const V m0 = Vec::load(row), m1 = Vec::load(row + block * g.strip), m2 = Vec::load(row + 2 * block * g.strip),
                m3 = Vec::load(row + 3 * block * g.strip);
        s[a][0] = Vec::add(Vec::add(m0, m1), m2);
        s[a][1] = Vec::sub(Vec::sub(m1, m2), m3);
    }
    for (int64_t r = 0; r < 2; ++r) {
        const int64_t y = 2 * tiles.ty + r;
        if (y >= c.height)
            break;
        V pair[2];
        for (int64_t b = 0; b < 2; ++b)
            pair[b] = Vec::add(r == 0 ? Vec::add(Vec::add(s[0][b], s[1][b]), s[2][b]) : Vec::sub(Vec::sub(s[1][b], s[2][b]), s[3][b]),
                               bias);
        V halves[2];
        Vec::interleave(pair[0], pair[1], halves[0], halves[1]);
        const int64_t x0 = 2 * tiles.t;
        const int64_t columns = std::min<int64_t>(2 * Vec::lanes, c.width - x0);
        const int64_t at = (channel * c.height + y) * c.width + x0;
        // Whole vectors of columns directly; the row's last few one by one.
        for (int64_t h = 0; h < 2; ++h) {
            const int64_t first = h * Vec::lanes;
            const int64_t n = std::min<int64_t>(Vec::lanes, columns - first);
            if (n == Vec::lanes) {
                V value = halves[h];
                if (c.residual)
                    value = Vec::add(value, Vec::load(c.residual + at + first));
                if (c.rectify)
                    value = Vec::max(value, Vec::set1(0.0f));
                Vec::store(c.out + at + first, value);
                continue;
            }
            alignas(64) float values[Vec::lanes];
            Vec::storeAligned(values, halves[h]);
            for (int64_t x = 0; x < n; ++x) {
                const float value = c.residual ? values[x] + c.residual[at + first + x] : values[x];
                c.out[at + first + x] = c.rectify && !(value > 0.0f) ? 0.0f : value;
            }
        }
    }
}

// A cache line's prefetch that the compiler keeps: GCC drops __builtin_prefetch from these loops.
inline void prefetchLine(const float* line)
{
    __asm__ volatile("prefetcht0 %0" ::"m"(*line));
}

// Runs of cache lines to ask for a share at a time while the products run: asked for all at once,
// they fill the line buffers and hold up the arithmetic until memory has answered most of them.
class LineRuns {
public:
    void clear()
    {
        m_runs.clear();
        m_issued = 0;
    }
    // The lines from the one holding first to the one holding last.
    void add(const float* first, const float* last) { m_runs.emplace_back(first, last); }
    // Asks for the runs up to share `part` of `parts`.
    void issue(int64_t part, int64_t parts)
    {
        constexpr int64_t line = 64 / sizeof(float);
        for (const size_t end = m_runs.size() * size_t(part) / size_t(parts); m_issued < end; ++m_issued) {
            const auto [first, last] = m_runs[m_issued];
            for (const float* at = first; at < last; at += line)
                prefetchLine(at);
            prefetchLine(last);
        }
    }

private:
    std::vector<std::pair<const float*, const float*>> m_runs;
    size_t m_issued = 0;
};

// The output and residual lines that block b's tiles t… (count of them) will write and read: one
// block's channels and rows are too many streams for the hardware's prefetcher.
template <typename Vec>
void outputLines(const WinogradRows& c, int64_t b, int64_t ty, int64_t t, int64_t count, LineRuns& runs)
{
    const int64_t x0 = 2 * t;
    const int64_t x1 = std::min(c.width, 2 * (t + count));
    for (int64_t channel = b * Vec::block; channel < (b + 1) * Vec::block; ++channel)
        for (int64_t y = 2 * ty; y < std::min(c.height, 2 * ty + 2); ++y) {
            const int64_t row = (channel * c.height + y) * c.width;
            runs.add(c.out + row + x0, c.out + row + x1 - 1);
            if (c.residual)
                runs.add(c.residual + row + x0, c.residual + row + x1 - 1);
        }
}

// The input lines under tiles t… (count of them) of tile row ty's four rows, every channel's: asked for
// one strip ahead, they arrive while the current strip's products run. There are too many rows for the
// hardware's prefetcher.
template <typename Vec>
void inputLines(const WinogradRows& c, int64_t ty, int64_t t, int64_t count, LineRuns& runs)
{
    const int64_t x0 = std::max<int64_t>(0, 2 * t - 1);
    const int64_t x1 = std::min(c.width, 2 * (t + count) + 1);
    for (int64_t y = std::max<int64_t>(0, 2 * ty - 1); y < std::min(c.height, 2 * ty + 3); ++y)
        for (int64_t channel = 0; channel < c.kernel->in; ++channel) {
            const float* row = c.input + (channel * c.height + y) * c.width;
            runs.add(row + x0, row + x1 - 1);
        }
}

// The groups of output channels each strip is split into, for the shortest longest share of the
// threads: a task costs its group's output channels plus the input's reads and transform, which every
// group repeats and which cost about as much as 32 output channels' products (timed on the embedding's
// last stage, where more groups first pay).
inline int64_t winogradGroups(int64_t strips, int64_t blocks, int64_t block, int nth)
{
    constexpr int64_t transform = 32;
    auto longest = [&](int64_t groups) {
        return double((strips * groups + nth - 1) / nth) * (double(blocks * block) / double(groups) + transform);
    };
    int64_t best = 1;
    for (int64_t groups = 2; groups <= blocks; ++groups)
        if (longest(groups) < longest(best))
            best = groups;
    return best;
}

// Tasks are strips of one group of output channels, groups outermost: a thread's run of tasks keeps to
// few groups, whose transformed weights then stay in its cache.
template <typename Vec>
void winograd(const WinogradRows& c, int ith, int nth)
{
    const WinogradGeometry<Vec> g(c);
    constexpr int64_t block = Vec::block;
    const int64_t blocks = c.kernel->out / block;
    const int64_t groups = winogradGroups(g.strips, blocks, block, nth);
    const int64_t tasks = g.strips * groups;
    const int64_t transformed = 16 * c.kernel->in * g.strip;
    float* const v = winogradBuffer(transformed + 16 * block * g.strip + 64);
    float* const m = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(v + transformed) + 63) & ~uintptr_t(63));
    thread_local LineRuns inputs;
    thread_local LineRuns outputs;
    auto run = [&](int64_t task) {
        const int64_t strip = task % g.strips;
        const int64_t first = g.stripStart(strip);
        const int64_t count = g.stripStart(strip + 1) - first;
        // The strip's transformed input serves every block of the group while it is in cache.
        transformInput<Vec>(c, g, first, count, v);
        // The next task's input, which is most often the next strip's, asked for over all the group's
        // products; each block's outputs over its own.
        inputs.clear();
        if (task + 1 < tasks) {
            const int64_t next = (task + 1) % g.strips;
            g.forEachRun(g.stripStart(next), g.stripStart(next + 1) - g.stripStart(next),
                         [&](int64_t ty, int64_t t, int64_t tiles) { inputLines<Vec>(c, ty, t, tiles, inputs); });
        }
        const int64_t group = task / g.strips;
        const int64_t begin = blocks * group / groups;
        const int64_t end = blocks * (group + 1) / groups;
        for (int64_t b = begin; b < end; ++b) {
            outputs.clear();
            g.forEachRun(first, count, [&](int64_t ty, int64_t t, int64_t tiles) { outputLines<Vec>(c, b, ty, t, tiles, outputs); });
            auto between = [&](int64_t e) {
                outputs.issue(e + 1, 16);
                inputs.issue((b - begin) * 16 + e + 1, (end - begin) * 16);
            };
            if (count == 3)
                multiplyStrip<Vec, 3>(c, g, v, b, m, between);
            else if (count == 2)
                multiplyStrip<Vec, 2>(c, g, v, b, m, between);
            else
                multiplyStrip<Vec, 1>(c, g, v, b, m, between);
            for (int64_t o = 0; o < block; ++o)
                for (int64_t j = 0; j < count; ++j)
                    transformOutput<Vec>(c, g, m, b * block + o, o, j, g.vector(first + j));
        }
    };
    if (c.claims) {
        c.claims->run(tasks, ith, nth, run);
        return;
    }
    for (int64_t task = tasks * ith / nth; task < tasks * (ith + 1) / nth; ++task)
        run(task);
}

}

}
