/*
 * Looks features up by exact name, scanning the list in order. The first match is returned as a
 * copy, so changing it leaves the description as it was.
 */
#include "ModelDescription.h"

namespace mlrt {

namespace {

std::optional<FeatureDescription> find(const std::vector<FeatureDescription>& features, const std::string& name)
{
    for (const FeatureDescription& feature : features)
        if (feature.name == name)
            return feature;
    return std::nullopt;
}

}

std::optional<FeatureDescription> ModelDescription::input(const std::string& name) const
{
    return find(inputs, name);
}

std::optional<FeatureDescription> ModelDescription::output(const std::string& name) const
{
    return find(outputs, name);
}

}
