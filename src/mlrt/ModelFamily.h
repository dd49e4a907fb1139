#pragma once

#include "DictionaryFeatureProvider.h"
#include "ModelDescription.h"
#include "Result.h"

#include <string>

namespace mlrt {

// The computation behind one kind of model. predict may be called from many threads at once.
class ModelFamily {
public:
    virtual ~ModelFamily() = default;
    virtual Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) = 0;
};

}
