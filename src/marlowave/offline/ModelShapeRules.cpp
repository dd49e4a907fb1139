/*
 * Makes concrete sizes out of declared shapes by testing entries against 1 and walking a fixed
 * order of fallbacks.
 */
#include "ModelShapeRules.h"

#include <algorithm>

namespace marlowave::ModelShapeRules {

std::int64_t lastDimension(const std::vector<std::int64_t>& shape, std::int64_t fallback)
{
    if (shape.empty())
        return fallback;
    if (shape.back() >= 1)
        return shape.back();
    if (shape.size() >= 2 && shape[shape.size() - 2] >= 1)
        return shape[shape.size() - 2];
    return fallback;
}

std::vector<std::int64_t> resolved(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& fallback)
{
    std::vector<std::int64_t> result;
    if (shape.empty()) {
        for (std::int64_t dimension : fallback)
            result.push_back(std::max<std::int64_t>(1, dimension));
        return result;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // With a shape of {-1, 80, 0} and a fallback of {4, 7} this gives {4, 80, 7}: the index is
        // clamped, so place 2 reuses the 7. The result keeps the declared rank even when the
        // fallback is longer.
        if (shape[i] >= 1)
            result.push_back(shape[i]);
        else if (fallback.empty())
            result.push_back(1);
        else
            result.push_back(std::max<std::int64_t>(1, fallback[std::min(i, fallback.size() - 1)]));
    }
    return result;
}

}
