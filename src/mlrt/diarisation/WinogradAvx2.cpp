// Built with AVX2 and FMA, which every machine this runs on has.
#include "WinogradTiles.h"

#include "Avx2Lanes.h"

namespace mlrt {

namespace {

struct Avx2 : Avx2Lanes {
    static constexpr int64_t block = 4;
    // evens[i] = (a, b)[2i], odds[i] = (a, b)[2i + 1].
    static void deinterleave(type a, type b, type& evens, type& odds)
    {
        evens = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0x88)), 0xd8));
        odds = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0xdd)), 0xd8));
    }
    // out[2i] = a[i], out[2i + 1] = b[i].
    static void interleave(type a, type b, float* out)
    {
        const type low = _mm256_unpacklo_ps(a, b);
        const type high = _mm256_unpackhi_ps(a, b);
        _mm256_store_ps(out, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_store_ps(out + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
};

}

void WinogradRows::runAvx2(const WinogradRows& rows, int ith, int nth)
{
    winograd<Avx2>(rows, ith, nth);
}

}
