/*
 * Computes one LSTM time step for whatever vector type the including source supplies as Vec.
 * runStep first fills the gate scratch from the projected input and the previous output, then
 * turns the gates into the new cell state and output. Vector loops do the bulk, and scalar loops
 * finish sizes that are no multiple of the lane count.
 */
#pragma once

#include "LstmStep.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace mlrt {

namespace {

// Single-precision exponential: Cody-Waite range reduction and a degree-6 polynomial, within 2 ulp.
template <typename Vec>
typename Vec::type exponential(typename Vec::type x)
{
    // The clamp keeps n between -126 and 127, where powerOfTwo can build the exponent bits
    // directly; beyond it the shifted integer would no longer be a normal float.
    x = Vec::min(Vec::max(x, Vec::set1(-87.3f)), Vec::set1(88.3f));
    const typename Vec::type n = Vec::round(Vec::mul(x, Vec::set1(1.44269504f)));
    // ln 2 is subtracted in two parts, 0.693359375 and -0.000212194, so that the remainder r keeps
    // bits a single rounded constant would lose.
    typename Vec::type r = Vec::fma(n, Vec::set1(-0.693359375f), x);
    r = Vec::fma(n, Vec::set1(2.12194440e-4f), r);
    typename Vec::type p = Vec::set1(1.9875691500e-4f);
    for (const float c : {1.3981999507e-3f, 8.3334519073e-3f, 4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f})
        p = Vec::fma(p, r, Vec::set1(c));
    p = Vec::fma(p, Vec::mul(r, r), Vec::add(r, Vec::set1(1.0f)));
    return Vec::mul(p, Vec::powerOfTwo(n));
}

template <typename Vec>
typename Vec::type sigmoid(typename Vec::type x)
{
    const typename Vec::type one = Vec::set1(1.0f);
    return Vec::div(one, Vec::add(one, exponential<Vec>(Vec::sub(Vec::set1(0.0f), x))));
}

template <typename Vec>
typename Vec::type tanh(typename Vec::type x)
{
    // Uses tanh(x) = 2 * sigmoid(2x) - 1, so the one exponential serves both functions.
    const typename Vec::type two = Vec::set1(2.0f);
    return Vec::sub(Vec::mul(two, sigmoid<Vec>(Vec::mul(two, x))), Vec::set1(1.0f));
}

// The unnamed namespace gives each including source its own copy, so a version built for AVX-512
// cannot be linked into the AVX2 path.
float scalarSigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

// Gates per panel of the step's weights.
int64_t panelOf(const LstmStep& s)
{
    return s.panel != 0 ? s.panel : 4 * s.hidden;
}

// Where gate `row`'s weight from unit 0 sits; unit k's is panelOf(s) entries further per k.
const float* weightsOf(const LstmStep& s, int64_t row)
{
    // With hidden 128 and panels of 256, row 300 lies in panel 1 at offset 44: 1 * 128 * 256 + 44
    // = 32812.
    const int64_t panel = panelOf(s);
    return s.weights + row / panel * s.hidden * panel + row % panel;
}

// Gates [row, row + Count vectors), within one panel: Count accumulators stay in registers over every
// unit of the last output.
template <typename Vec, int Count>
void gateChunk(const LstmStep& s, int64_t row)
{
    constexpr int64_t lanes = Vec::lanes;
    const int64_t width = panelOf(s);
    const float* weights = weightsOf(s, row);
    typename Vec::type sums[Count];
#pragma GCC unroll 16
    for (int i = 0; i < Count; ++i)
        sums[i] = Vec::load(s.projected + row + i * lanes);
    for (int64_t k = 0; k < s.hidden; ++k) {
        const typename Vec::type h = Vec::set1(s.previous[k]);
        const float* w = weights + k * width;
#pragma GCC unroll 16
        for (int i = 0; i < Count; ++i)
            sums[i] = Vec::fma(Vec::load(w + i * lanes), h, sums[i]);
    }
#pragma GCC unroll 16
    for (int i = 0; i < Count; ++i)
        Vec::store(s.gates + row + i * lanes, sums[i]);
}

template <typename Vec>
void computeGates(const LstmStep& s)
{
    const int64_t rows = 4 * s.hidden;
    // A null previous output stands for zeros, whose product adds nothing, so the gates are just
    // the projection.
    if (!s.previous) {
        std::memcpy(s.gates, s.projected, size_t(rows) * sizeof(float));
        return;
    }
    constexpr int64_t chunk = Vec::accumulators * Vec::lanes;
    const int64_t panel = panelOf(s);
    int64_t row = 0;
    // A chunk must not cross a panel's edge, since the neighbouring gates lie elsewhere in memory.
    // With 8 lanes, 100 gates and a single panel, one chunk covers 64 gates, four single vectors
    // reach 96 and the scalar loop does the last 4.
    for (; row + chunk <= rows && row % panel + chunk <= panel; row += chunk)
        gateChunk<Vec, Vec::accumulators>(s, row);
    for (; row + Vec::lanes <= rows && row % panel + Vec::lanes <= panel; row += Vec::lanes)
        gateChunk<Vec, 1>(s, row);
    for (; row < rows; ++row) {
        const float* w = weightsOf(s, row);
        float sum = s.projected[row];
        for (int64_t k = 0; k < s.hidden; ++k)
            sum += w[k * panel] * s.previous[k];
        s.gates[row] = sum;
    }
}

template <typename Vec>
void updateState(const LstmStep& s)
{
    const int64_t h = s.hidden;
    const float* g = s.gates;
    int64_t j = 0;
    for (; j + Vec::lanes <= h; j += Vec::lanes) {
        const typename Vec::type input = sigmoid<Vec>(Vec::load(g + j));
        const typename Vec::type forget = sigmoid<Vec>(Vec::load(g + h + j));
        const typename Vec::type candidate = tanh<Vec>(Vec::load(g + 2 * h + j));
        const typename Vec::type output = sigmoid<Vec>(Vec::load(g + 3 * h + j));
        const typename Vec::type cell = Vec::fma(forget, Vec::load(s.cell + j), Vec::mul(input, candidate));
        Vec::store(s.cell + j, cell);
        Vec::store(s.out + j, Vec::mul(output, tanh<Vec>(cell)));
    }
    for (; j < h; ++j) {
        // The cell is updated before the output, which is taken from the new cell state.
        s.cell[j] = scalarSigmoid(g[h + j]) * s.cell[j] + scalarSigmoid(g[j]) * std::tanh(g[2 * h + j]);
        s.out[j] = scalarSigmoid(g[3 * h + j]) * std::tanh(s.cell[j]);
    }
}

template <typename Vec>
void runStep(const LstmStep& s)
{
    computeGates<Vec>(s);
    updateState<Vec>(s);
}

}

}
