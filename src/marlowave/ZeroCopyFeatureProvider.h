#pragma once

#include <mlrt/DictionaryFeatureProvider.h>

namespace marlowave {

// Hands a model the caller's own arrays by name, without copying them; forwardFeature passes one
// model's output on as the next model's input.
using ZeroCopyFeatureProvider = mlrt::DictionaryFeatureProvider;

}
