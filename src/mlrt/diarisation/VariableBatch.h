#pragma once

#include "mlrt/FeatureDescription.h"
#include "mlrt/MultiArray.h"
#include "mlrt/Result.h"

namespace mlrt {

// The leading dimension of families that take 1 to maxBatch items at once.
namespace VariableBatch {

// The input's item count: its first dimension, which must lie in 1…maxBatch when the description leaves
// it open, and is the described one otherwise.
Result<int64_t> count(const MultiArray& input, const FeatureDescription& description);
// The description with its open first dimension set to the count.
FeatureDescription resolved(FeatureDescription description, int64_t batch);

}

}
