/*
 * Computes self-attention for one new token over the cached positions and the token itself,
 * without first joining its key and value to the cache. For each head, the query is multiplied
 * into the cached keys channel by channel, the mask is added, a softmax turns scores into weights,
 * and these weigh the cached values and the token's own. Heads are shared out between threads,
 * with vector or plain inner loops.
 */
#include "CachedSelfAttention.h"

#include "mlrt/Float16.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace mlrt::CachedSelfAttention {

namespace {

// Indexes into dst->src, in the order attend() lists its arguments; the two must change together.
enum Source { query, ownKey, ownValue, keys, values, mask };

// The cache is laid out with positions innermost, so a row is one channel's value at every
// position. That lets the inner loops run along positions.
const ggml_fp16_t* row(const ggml_tensor* t, int64_t channel)
{
    return reinterpret_cast<const ggml_fp16_t*>(static_cast<const char*>(t->data) + channel * t->nb[1]);
}

// scores[p] += key[p] · q for every position, one fused multiply-add per element as ggml's float products do.
__attribute__((target("avx2,fma,f16c"))) void addScaledRowFast(const ggml_fp16_t* key, float q, float* scores, int64_t count)
{
    const __m256 factor = _mm256_set1_ps(q);
    int64_t p = 0;
    for (; p + 8 <= count; p += 8) {
        const __m256 k = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key + p)));
        _mm256_storeu_ps(scores + p, _mm256_fmadd_ps(k, factor, _mm256_loadu_ps(scores + p)));
    }
    for (; p < count; ++p)
        scores[p] = std::fma(halfToFloat(key[p]), q, scores[p]);
}

// The caller must have checked vectors() first, as these instructions fault on a processor without
// them.
__attribute__((target("avx2,fma,f16c"))) float dotFast(const ggml_fp16_t* value, const float* weights, int64_t count)
{
    __m256 sum = _mm256_setzero_ps();
    int64_t p = 0;
    for (; p + 8 <= count; p += 8)
        sum = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(value + p))), _mm256_loadu_ps(weights + p),
                              sum);
    // Folds the eight partial sums to four, two and one. Adding in this order can round
    // differently from dotPlain, which sums strictly from left to right.
    __m128 half = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
    half = _mm_add_ps(half, _mm_movehl_ps(half, half));
    float total = _mm_cvtss_f32(_mm_add_ss(half, _mm_movehdup_ps(half)));
    for (; p < count; ++p)
        total = std::fma(halfToFloat(value[p]), weights[p], total);
    return total;
}

void addScaledRowPlain(const ggml_fp16_t* key, float q, float* scores, int64_t count)
{
    for (int64_t p = 0; p < count; ++p)
        scores[p] = std::fma(halfToFloat(key[p]), q, scores[p]);
}

float dotPlain(const ggml_fp16_t* value, const float* weights, int64_t count)
{
    float total = 0.0f;
    for (int64_t p = 0; p < count; ++p)
        total = std::fma(halfToFloat(value[p]), weights[p], total);
    return total;
}

bool vectors()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    return has;
}

// Softmax over the cached scores and the token's own, in place; returns the token's own weight. Sums in
// double as ggml's softmax does.
float softmax(std::vector<float>& scores, float own)
{
    // Subtracting the largest score makes the largest exponential 1, so none overflows. Starting
    // from own also covers an empty cache, where the token's weight comes out as 1. With one
    // cached score equal to own, both weights are 0.5.
    float top = own;
    for (float s : scores)
        top = std::max(top, s);
    const float ownExp = std::exp(own - top);
    double sum = ownExp;
    for (float& s : scores) {
        s = std::exp(s - top);
        sum += s;
    }
    const float inverse = float(1.0 / sum);
    for (float& s : scores)
        s *= inverse;
    // Rounding comes after normalising, so the weights may no longer add up to exactly 1.
    roundRowThroughHalf(scores.data(), scores.data(), int64_t(scores.size()));
    return roundThroughHalf(ownExp * inverse);
}

void attendHead(ggml_tensor* dst, int64_t head, int64_t headSize, std::vector<float>& scores, bool fast)
{
    const auto addScaledRow = fast ? addScaledRowFast : addScaledRowPlain;
    const auto dot = fast ? dotFast : dotPlain;
    const ggml_tensor* const* src = dst->src;
    const int64_t positions = src[keys]->ne[0];
    const auto* q = static_cast<const float*>(src[query]->data) + head * headSize;
    const auto* key = static_cast<const ggml_fp16_t*>(src[ownKey]->data) + head * headSize;
    const auto* value = static_cast<const ggml_fp16_t*>(src[ownValue]->data) + head * headSize;
    const auto* additive = static_cast<const float*>(src[mask]->data);

    // Whisper's scale, headSize^-1/4, on the query here and on the key before it was stored.
    const float scale = std::pow(float(headSize), -0.25f);
    // The vector is reused from head to head, so it has to be zeroed before scores are accumulated
    // into it.
    scores.assign(size_t(positions), 0.0f);
    float own = 0.0f;
    for (int64_t c = 0; c < headSize; ++c) {
        const float rounded = roundThroughHalf(q[c] * scale);
        addScaledRow(row(src[keys], head * headSize + c), rounded, scores.data(), positions);
        own += halfToFloat(key[c]) * rounded;
    }
    // The mask has positions + 1 entries: one for each cached position, then the token's own.
    for (int64_t p = 0; p < positions; ++p)
        scores[size_t(p)] += additive[p];
    const float ownWeight = softmax(scores, own + additive[positions]);

    // Each head writes its own headSize floats of dst, so threads working on different heads need
    // no lock.
    auto* out = static_cast<float*>(dst->data) + head * headSize;
    for (int64_t c = 0; c < headSize; ++c) {
        const float cached = dot(row(src[values], head * headSize + c), scores.data(), positions);
        out[c] = cached + halfToFloat(value[c]) * ownWeight;
    }
}

template <Kernels kernels>
void attendHeads(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const bool fast = kernels == Kernels::detected && vectors();
    const auto heads = int64_t(reinterpret_cast<intptr_t>(userdata));
    const int64_t headSize = dst->ne[0] / heads;
    // Kept per thread, so its memory is reused between calls without being shared.
    thread_local std::vector<float> scores;
    // Threads take every nth head: with 6 heads and 4 threads, thread 1 computes heads 1 and 5.
    for (int64_t head = ith; head < heads; head += nth)
        attendHead(dst, head, headSize, scores, fast);
}

}

ggml_tensor* attend(ggml_context* ctx, ggml_tensor* queryIn, ggml_tensor* ownKeyIn, ggml_tensor* ownValueIn, ggml_tensor* keysIn,
                    ggml_tensor* valuesIn, ggml_tensor* maskIn, int64_t heads, Kernels kernels)
{
    const ggml_custom_op_t op = kernels == Kernels::plain ? attendHeads<Kernels::plain> : attendHeads<Kernels::detected>;
    ggml_tensor* args[] = {queryIn, ownKeyIn, ownValueIn, keysIn, valuesIn, maskIn};
    // Asks for at most one task per head, as more would have nothing to do. The head count travels
    // in the userdata pointer itself.
    return ggml_custom_4d(ctx, GGML_TYPE_F32, queryIn->ne[0], 1, 1, 1, args, 6, op, int(heads),
                          reinterpret_cast<void*>(intptr_t(heads)));
}

}
