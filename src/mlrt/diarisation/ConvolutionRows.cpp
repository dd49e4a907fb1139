#include "ConvolutionRows.h"

#include <algorithm>
#include <emmintrin.h>
#include <vector>

namespace mlrt {

namespace {

// evens[k] = in[2k], odds[k] = in[2k + 1] for k < pairs, four pairs at a time where they fit.
void deinterleave(const float* in, int64_t pairs, float* evens, float* odds)
{
    int64_t k = 0;
    for (; k + 4 <= pairs; k += 4) {
        const __m128 low = _mm_loadu_ps(in + 2 * k);
        const __m128 high = _mm_loadu_ps(in + 2 * k + 4);
        _mm_storeu_ps(evens + k, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(odds + k, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; k < pairs; ++k) {
        evens[k] = in[2 * k];
        odds[k] = in[2 * k + 1];
    }
}

}

void ConvolutionRows::padRow(int64_t row, float* padded) const
{
    const int64_t padding = size / 2;
    const int64_t length = planeLength();
    for (int64_t channel = 0; channel < inChannels; ++channel, padded += stride * length) {
        const float* in = input + (channel * height + row) * width;
        if (stride == 1) {
            std::fill(padded, padded + padding, 0.0f);
            std::copy(in, in + width, padded + padding);
            std::fill(padded + padding + width, padded + length, 0.0f);
            continue;
        }
        // Column x sits in plane (x + padding) % 2 at entry (x + padding) / 2; the planes' other entries
        // are zeros.
        std::fill(padded, padded + 2 * length, 0.0f);
        float* planes[2] = {padded, padded + length};
        for (int64_t x = 0; x < std::min(padding, width); ++x)
            planes[(x + padding) % 2][(x + padding) / 2] = in[x];
        // Then whole pairs (even column, odd column) from column `padding`, both at entry `padding` on.
        const int64_t pairs = std::max<int64_t>(0, width - padding) / 2;
        deinterleave(in + padding, pairs, planes[0] + padding, planes[1] + padding);
        if (width > padding && (width - padding) % 2 != 0)
            planes[0][pairs + padding] = in[width - 1];
    }
}

void ConvolutionRows::prefetchRow(int64_t row) const
{
    constexpr int64_t line = 64 / sizeof(float);
    for (int64_t channel = 0; channel < inChannels; ++channel) {
        const float* in = input + (channel * height + row) * width;
        // To the second-level cache: a row of every channel would crowd the first.
        for (int64_t x = 0; x < width; x += line)
            __asm__ volatile("prefetcht1 %0" ::"m"(in[x]));
        __asm__ volatile("prefetcht1 %0" ::"m"(in[width - 1]));
    }
}

float* ConvolutionRows::threadBuffer(int64_t count)
{
    thread_local std::vector<float> buffer;
    if (buffer.size() < size_t(count))
        buffer.resize(size_t(count));
    return buffer.data();
}

bool ConvolutionRows::hasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

}
