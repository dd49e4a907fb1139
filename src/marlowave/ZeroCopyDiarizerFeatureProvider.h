#pragma once

#include <mlrt/DictionaryFeatureProvider.h>
#include <mlrt/MultiArray.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// The diarisation models' input provider: the caller's arrays by name, shared, never copied.
class ZeroCopyDiarizerFeatureProvider : public mlrt::DictionaryFeatureProvider {
public:
    explicit ZeroCopyDiarizerFeatureProvider(std::map<std::string, mlrt::FeatureValue> features)
        : DictionaryFeatureProvider(std::move(features))
    {
    }

    // The given features plus the source's named feature under a new name, which wins over an entry
    // of that name; nothing when the source lacks the feature.
    static std::optional<ZeroCopyDiarizerFeatureProvider> addingFeature(const mlrt::FeatureProvider& source,
                                                                         const std::string& name,
                                                                         const std::string& newName,
                                                                         std::map<std::string, mlrt::FeatureValue> features);
    // One provider with "waveform" and "mask" per pair, up to the shorter list.
    static std::vector<ZeroCopyDiarizerFeatureProvider> makeBatch(const std::vector<mlrt::MultiArray>& waveforms,
                                                                  const std::vector<mlrt::MultiArray>& masks);
};

}
