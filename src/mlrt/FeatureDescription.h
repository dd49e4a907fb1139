#pragma once

#include "ElementType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mlrt {

// One input or output of a model: its name, element type and shape, where a dimension of
// variableExtent takes any length (audio of any duration, any number of frames).
struct FeatureDescription {
    static constexpr int64_t variableExtent = -1;

    std::string name;
    ElementType type = ElementType::float32;
    std::vector<int64_t> shape;
    bool optional = false;

    bool operator==(const FeatureDescription&) const = default;
};

}
