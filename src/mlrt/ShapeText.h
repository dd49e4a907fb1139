/*
 * Formats a shape as bracketed text for messages; an empty shape gives "[]".
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mlrt {

// "[1, 80, 1, 3000]"
inline std::string shapeText(const std::vector<int64_t>& shape)
{
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

}
