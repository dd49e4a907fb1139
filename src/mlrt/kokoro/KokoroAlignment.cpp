#include "KokoroAlignment.h"

#include <algorithm>
#include <cmath>

namespace mlrt::KokoroAlignment {

std::vector<int32_t> frames(const std::vector<float>& durations, int64_t maxFrames)
{
    std::vector<int32_t> counts;
    counts.reserve(durations.size());
    int64_t total = 0;
    for (const float duration : durations) {
        // nearbyint rounds half to even under the default rounding mode, as the reference network does;
        // a duration that is not a number counts as the minimum.
        const float rounded = std::isnan(duration) ? 1.0f : std::nearbyint(std::min(duration, float(INT32_MAX / 2)));
        const auto count = std::max<int32_t>(1, int32_t(rounded));
        counts.push_back(count);
        total += count;
    }
    for (size_t i = counts.size(); i-- > 0 && total > maxFrames;) {
        const int64_t cut = std::min<int64_t>(counts[i], total - std::max<int64_t>(maxFrames, 0));
        counts[i] -= int32_t(cut);
        total -= cut;
    }
    return counts;
}

std::vector<int32_t> frameTokens(const std::vector<int32_t>& frames)
{
    std::vector<int32_t> tokens;
    for (size_t i = 0; i < frames.size(); ++i)
        tokens.insert(tokens.end(), size_t(std::max(frames[i], 0)), int32_t(i));
    return tokens;
}

}
