#pragma once

#include "ElementType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mlrt {

// One input or output of a model: its name, element type and fixed shape.
struct FeatureDescription {
    std::string name;
    ElementType type = ElementType::float32;
    std::vector<int64_t> shape;
    bool optional = false;

    bool operator==(const FeatureDescription&) const = default;
};

}
