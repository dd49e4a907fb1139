// Built with AVX-512; only called where the processor has it (ConvolutionRows::hasAvx512).
#include "WinogradTiles.h"

#include "Avx512Lanes.h"

#include <algorithm>

namespace mlrt {

namespace {

struct Avx512 : Avx512Lanes {
    static constexpr int64_t block = 8;
    // row[start + i] for the lanes that lie in [0, width), zero in the others, which are not read.
    static type loadWithin(const float* row, int64_t start, int64_t width)
    {
        const int64_t from = std::clamp<int64_t>(-start, 0, lanes);
        const int64_t to = std::clamp<int64_t>(width - start, 0, lanes);
        const auto mask = __mmask16(to > from ? ((1u << to) - 1) & ~((1u << from) - 1) : 0);
        return _mm512_maskz_loadu_ps(mask, row + start);
    }
    // evens[i] = (a, b)[2i], odds[i] = (a, b)[2i + 1].
    static void deinterleave(type a, type b, type& evens, type& odds)
    {
        const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        evens = _mm512_permutex2var_ps(a, even, b);
        odds = _mm512_permutex2var_ps(a, odd, b);
    }
    // low, high = a[0], b[0], a[1], b[1], ….
    static void interleave(type a, type b, type& low, type& high)
    {
        const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const __m512i second = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        low = _mm512_permutex2var_ps(a, first, b);
        high = _mm512_permutex2var_ps(a, second, b);
    }
};

}

void WinogradRows::runAvx512(const WinogradRows& rows, int ith, int nth)
{
    winograd<Avx512>(rows, ith, nth);
}

}
