#pragma once

#include "FeatureProvider.h"

#include <map>

namespace mlrt {

// A provider over a fixed name-to-value map. Values share their arrays' memory; nothing is copied.
class DictionaryFeatureProvider : public FeatureProvider {
public:
    DictionaryFeatureProvider() = default;
    explicit DictionaryFeatureProvider(std::map<std::string, FeatureValue> features) : m_features(std::move(features)) {}

    std::vector<std::string> featureNames() const override;
    std::optional<FeatureValue> featureValue(const std::string& name) const override;
    // The named value's array; nothing when the name is absent.
    std::optional<MultiArray> multiArray(const std::string& name) const;
    const std::map<std::string, FeatureValue>& features() const { return m_features; }

    // Only the source's value of one feature, under a new name; nothing when the source lacks it.
    static std::optional<DictionaryFeatureProvider> forwardFeature(const FeatureProvider& source, const std::string& name,
                                                                   const std::string& newName);
    // The given features plus the source's value of one feature under a new name, which wins over an
    // entry of that name; nothing when the source lacks the feature.
    static std::optional<DictionaryFeatureProvider> addingFeature(const FeatureProvider& source, const std::string& name,
                                                                  const std::string& newName,
                                                                  std::map<std::string, FeatureValue> features);

private:
    std::map<std::string, FeatureValue> m_features;
};

}
