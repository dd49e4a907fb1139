/*
 * Converts between 32-bit floats and half precision, one value at a time or by rows. The row
 * functions check the processor once and then use either F16C instructions or a loop over ggml's
 * single-value conversions.
 */
#include "Float16.h"

#include <ggml.h>
#include <immintrin.h>

namespace mlrt {

namespace {

// Looked up on first use, after the runtime has read the processor's features.
bool hasF16c()
{
    static const bool has = __builtin_cpu_supports("avx") && __builtin_cpu_supports("f16c");
    return has;
}

// The target attribute allows these instructions in this function alone, so it must be called only
// after hasF16c() returned true.
__attribute__((target("avx,f16c"))) void halfRowToFloatF16c(const uint16_t* in, float* out, int64_t count)
{
    int64_t i = 0;
    // Eight values at a time while a full group remains: for a count of 19, two groups cover 16
    // and the loop below does the last 3.
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
    for (; i < count; ++i)
        out[i] = _cvtsh_ss(in[i]);
}

__attribute__((target("avx,f16c"))) void floatRowToHalfF16c(const float* in, uint16_t* out, int64_t count)
{
    int64_t i = 0;
    // The rounding mode is given explicitly, so the result does not depend on the thread's current
    // rounding setting.
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT));
    for (; i < count; ++i)
        out[i] = _cvtss_sh(in[i], _MM_FROUND_TO_NEAREST_INT);
}

__attribute__((target("avx,f16c"))) void roundRowThroughHalfF16c(const float* in, float* out, int64_t count)
{
    int64_t i = 0;
    // Each group is loaded in full before it is stored at the same index, which is why out may be
    // in.
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT)));
    for (; i < count; ++i)
        out[i] = _cvtsh_ss(_cvtss_sh(in[i], _MM_FROUND_TO_NEAREST_INT));
}

}

uint16_t floatToHalf(float value)
{
    return ggml_fp32_to_fp16(value);
}

float halfToFloat(uint16_t value)
{
    return ggml_fp16_to_fp32(value);
}

float roundThroughHalf(float value)
{
    // Halves between 2048 and 4096 are 2 apart, so 2049 lies midway and goes to the even
    // neighbour, 2048.
    return halfToFloat(floatToHalf(value));
}

void halfRowToFloat(const uint16_t* in, float* out, int64_t count)
{
    if (hasF16c())
        return halfRowToFloatF16c(in, out, count);
    for (int64_t i = 0; i < count; ++i)
        out[i] = halfToFloat(in[i]);
}

void floatRowToHalf(const float* in, uint16_t* out, int64_t count)
{
    if (hasF16c())
        return floatRowToHalfF16c(in, out, count);
    for (int64_t i = 0; i < count; ++i)
        out[i] = floatToHalf(in[i]);
}

void roundRowThroughHalf(const float* in, float* out, int64_t count)
{
    if (hasF16c())
        return roundRowThroughHalfF16c(in, out, count);
    for (int64_t i = 0; i < count; ++i)
        out[i] = roundThroughHalf(in[i]);
}

}
