/*
 * Serves features from a map held by value and builds new providers out of another provider's
 * features. Lookups report an absent name as an empty optional, and the two static builders do the
 * same when the source lacks the feature.
 */
#include "DictionaryFeatureProvider.h"

namespace mlrt {

std::vector<std::string> DictionaryFeatureProvider::featureNames() const
{
    // The names come out in the map's sorted order, not in the order they were added.
    std::vector<std::string> names;
    names.reserve(m_features.size());
    for (const auto& entry : m_features)
        names.push_back(entry.first);
    return names;
}

std::optional<FeatureValue> DictionaryFeatureProvider::featureValue(const std::string& name) const
{
    const auto found = m_features.find(name);
    if (found == m_features.end())
        return std::nullopt;
    return found->second;
}

std::optional<MultiArray> DictionaryFeatureProvider::multiArray(const std::string& name) const
{
    const auto found = m_features.find(name);
    if (found == m_features.end())
        return std::nullopt;
    return found->second.multiArray();
}

std::optional<DictionaryFeatureProvider> DictionaryFeatureProvider::forwardFeature(const FeatureProvider& source,
                                                                                   const std::string& name,
                                                                                   const std::string& newName)
{
    // Starts from an empty map, so the result holds exactly one feature.
    return addingFeature(source, name, newName, {});
}

std::optional<DictionaryFeatureProvider> DictionaryFeatureProvider::addingFeature(const FeatureProvider& source,
                                                                                  const std::string& name,
                                                                                  const std::string& newName,
                                                                                  std::map<std::string, FeatureValue> features)
{
    // The source is asked before the map is touched. When it lacks the feature, the features
    // passed in are dropped with the parameter and no partial provider is returned.
    std::optional<FeatureValue> value = source.featureValue(name);
    if (!value)
        return std::nullopt;
    features.insert_or_assign(newName, std::move(*value));
    return DictionaryFeatureProvider(std::move(features));
}

}
