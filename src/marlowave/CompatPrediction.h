#pragma once

#include <mlrt/Model.h>

#include <future>
#include <memory>

namespace marlowave {

// A prediction the caller awaits: it runs on another thread, and the model's error reaches the
// caller through the future's result.
inline std::future<mlrt::Result<mlrt::DictionaryFeatureProvider>>
compatPrediction(const mlrt::Model& model, std::shared_ptr<const mlrt::FeatureProvider> input)
{
    return model.predictAsync(std::move(input));
}

}
