// Built with AVX2 and FMA, which every machine this runs on has.
#include "WinogradTiles.h"

#include "Avx2Lanes.h"

#include <algorithm>

namespace mlrt {

namespace {

struct Avx2 : Avx2Lanes {
    static constexpr int64_t block = 4;
    // row[start + i] for the lanes that lie in [0, width), zero in the others, which are not read.
    static type loadWithin(const float* row, int64_t start, int64_t width)
    {
        const __m256i lane = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int(start)));
        const __m256i inside = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), lane),
                                                   _mm256_cmpgt_epi32(_mm256_set1_epi32(int(width)), lane));
        return _mm256_maskload_ps(row + start, inside);
    }
    // evens[i] = (a, b)[2i], odds[i] = (a, b)[2i + 1].
    static void deinterleave(type a, type b, type& evens, type& odds)
    {
        evens = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0x88)), 0xd8));
        odds = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0xdd)), 0xd8));
    }
    // low, high = a[0], b[0], a[1], b[1], ….
    static void interleave(type a, type b, type& low, type& high)
    {
        const type lows = _mm256_unpacklo_ps(a, b);
        const type highs = _mm256_unpackhi_ps(a, b);
        low = _mm256_permute2f128_ps(lows, highs, 0x20);
        high = _mm256_permute2f128_ps(lows, highs, 0x31);
    }
};

}

void WinogradRows::runAvx2(const WinogradRows& rows, int ith, int nth)
{
    winograd<Avx2>(rows, ith, nth);
}

}
