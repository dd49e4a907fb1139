/*
 * Builds named model inputs around the caller's arrays, either by carrying a feature over from
 * another provider or by pairing waveforms with masks for a batch.
 */
#include "ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>

namespace marlowave {

std::optional<ZeroCopyDiarizerFeatureProvider>
ZeroCopyDiarizerFeatureProvider::addingFeature(const mlrt::FeatureProvider& source, const std::string& name,
                                               const std::string& newName,
                                               std::map<std::string, mlrt::FeatureValue> features)
{
    auto combined = DictionaryFeatureProvider::addingFeature(source, name, newName, std::move(features));
    if (!combined)
        return std::nullopt;
    // The base class does the lookup and merging; its feature map is wrapped again here so that
    // the caller gets this type.
    return ZeroCopyDiarizerFeatureProvider(combined->features());
}

std::vector<ZeroCopyDiarizerFeatureProvider>
ZeroCopyDiarizerFeatureProvider::makeBatch(const std::vector<mlrt::MultiArray>& waveforms,
                                           const std::vector<mlrt::MultiArray>& masks)
{
    std::vector<ZeroCopyDiarizerFeatureProvider> batch;
    // Surplus entries of the longer list are ignored: three waveforms and two masks give two
    // providers, and an empty list gives none.
    const size_t count = std::min(waveforms.size(), masks.size());
    batch.reserve(count);
    // Pairs are formed by index, so both lists must be in the same order.
    for (size_t i = 0; i < count; ++i)
        batch.emplace_back(std::map<std::string, mlrt::FeatureValue>{{"waveform", mlrt::FeatureValue(waveforms[i])},
                                                                     {"mask", mlrt::FeatureValue(masks[i])}});
    return batch;
}

}
