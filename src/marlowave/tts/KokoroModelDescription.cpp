/*
 * Reads the last dimension of a named model input, using the caller's fallback when the
 * description gives no usable number.
 */
#include "KokoroModelDescription.h"

#include <limits>

namespace marlowave {

int KokoroModelDescription::inputTokenLength(const mlrt::Model& model)
{
    return lastDimension(model, "input_ids", 124);
}

int KokoroModelDescription::referenceWidth(const mlrt::Model& model)
{
    return lastDimension(model, "ref_s", 256);
}

int KokoroModelDescription::lastDimension(const mlrt::Model& model, const std::string& input, int fallback)
{
    // With fallback 124, shape {1, 200} gives 200, while {200} or {1, 0} gives 124.
    const auto description = model.modelDescription().input(input);
    if (!description || description->shape.size() < 2)
        return fallback;
    const std::int64_t last = description->shape.back();
    return last > 0 && last <= std::numeric_limits<int>::max() ? static_cast<int>(last) : fallback;
}

}
