/*
 * Holds the family name that selects a model's code, and its input and output features, which can
 * be looked up by name.
 */
#pragma once

#include "FeatureDescription.h"

#include <optional>
#include <string>
#include <vector>

namespace mlrt {

// What a loaded model takes and gives.
struct ModelDescription {
    std::string family;
    std::vector<FeatureDescription> inputs;
    std::vector<FeatureDescription> outputs;

    std::optional<FeatureDescription> input(const std::string& name) const;
    std::optional<FeatureDescription> output(const std::string& name) const;
};

}
