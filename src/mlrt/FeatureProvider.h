#pragma once

#include "FeatureValue.h"

#include <optional>
#include <string>
#include <vector>

namespace mlrt {

// Hands a model its inputs by name; names are compared exactly.
class FeatureProvider {
public:
    virtual ~FeatureProvider() = default;
    virtual std::vector<std::string> featureNames() const = 0;
    virtual std::optional<FeatureValue> featureValue(const std::string& name) const = 0;
};

}
