#pragma once

#include "mlrt/FeatureProvider.h"
#include "mlrt/ModelDescription.h"
#include "mlrt/MultiArray.h"
#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// A model's first input, a signal whose last dimension has any length, and its second, how much of
// that length holds real data.
struct SignalWithLength {
    MultiArray signal;
    int64_t extent = 0;  // the signal's last dimension
    int64_t valid = 0;   // 0 to extent

    // Both inputs present and of their described shapes, and the length within the signal; `unit` names
    // what the last dimension counts ("samples", "frames") in the error.
    static Result<SignalWithLength> read(const FeatureProvider& inputs, const ModelDescription& description, const std::string& unit);
};

}
