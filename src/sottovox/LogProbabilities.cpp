#include "LogProbabilities.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace sottovox::LogProbabilities {

namespace {

// exp(x) for x <= 0 to about 2e-7 relative error, in plain arithmetic the compiler can vectorise.
inline float expNonPositive(float x)
{
    x = x < -87.0f ? -87.0f : x;
    // Round to nearest by the float magic number, which vectorises where nearbyint does not.
    const float n = (x * 1.44269504f + 12582912.0f) - 12582912.0f;
    const float r = x - n * 0.693145752f - n * 1.42860677e-6f;
    float p = 1.98756912e-4f;
    p = p * r + 1.39819994e-3f;
    p = p * r + 8.33345205e-3f;
    p = p * r + 4.16664411e-2f;
    p = p * r + 1.66666716e-1f;
    p = p * r + 5.00000000e-1f;
    p = p * r * r + r + 1.0f;
    const auto scale = std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<std::int32_t>(n) + 127) << 23);
    return p * scale;
}

// Eight running sums, so the additions need no reordering to run side by side.
float sumOfExp(const float* x, std::int64_t count, float maximum, float inverse)
{
    constexpr std::int64_t lanes = 8;
    float sums[lanes] = {};
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes)
        for (std::int64_t j = 0; j < lanes; ++j)
            sums[j] += expNonPositive((x[i + j] - maximum) * inverse);
    float sum = 0;
    for (; i < count; ++i)
        sum += expNonPositive((x[i] - maximum) * inverse);
    for (float lane : sums)
        sum += lane;
    return sum;
}

// The largest value, NaN skipped, in eight running maxima the compiler can keep in one register.
float largest(const float* x, std::int64_t count)
{
    constexpr std::int64_t lanes = 8;
    float best[lanes];
    std::fill(best, best + lanes, -std::numeric_limits<float>::infinity());
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes)
        for (std::int64_t j = 0; j < lanes; ++j)
            best[j] = x[i + j] > best[j] ? x[i + j] : best[j];
    float result = -std::numeric_limits<float>::infinity();
    for (; i < count; ++i)
        result = x[i] > result ? x[i] : result;
    for (float lane : best)
        result = lane > result ? lane : result;
    return result;
}

} // namespace

float maximum(const LogitsView& logits, std::int64_t begin, std::int64_t end)
{
    if (logits.contiguous())
        return largest(logits.data() + begin, end - begin);
    float best = -std::numeric_limits<float>::infinity();
    for (std::int64_t i = begin; i < end; ++i)
        best = logits[i] > best ? logits[i] : best;
    return best;
}

Normaliser normalise(const LogitsView& logits, std::int64_t begin, std::int64_t end, float temperature)
{
    Normaliser n;
    const float inverse = 1.0f / temperature;
    const float best = maximum(logits, begin, end);
    // The first of the largest, as a scan that keeps only a larger one finds it.
    if (best > -std::numeric_limits<float>::infinity())
        for (std::int64_t i = begin; i < end; ++i)
            if (logits[i] == best) {
                n.argmax = i;
                break;
            }
    n.maximum = best * inverse;
    if (!std::isfinite(best)) {
        n.logSum = std::isnan(best) ? best : std::numeric_limits<float>::infinity();
        return n;
    }
    float sum = 0;
    if (logits.contiguous()) {
        sum = sumOfExp(logits.data() + begin, end - begin, best, inverse);
    } else {
        for (std::int64_t i = begin; i < end; ++i)
            sum += expNonPositive((logits[i] - best) * inverse);
    }
    n.logSum = std::log(sum);
    return n;
}

} // namespace sottovox::LogProbabilities
