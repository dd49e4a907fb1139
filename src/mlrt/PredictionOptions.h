#pragma once

#include "MultiArray.h"

#include <map>
#include <string>

namespace mlrt {

// Options of one prediction. An output named in outputBackings is written into the given array (of the
// output's shape, any strides and element type) and handed back as that array. A backing may be one of
// the prediction's own inputs: families compute into memory of their own and the results are copied
// into the backings only at the end.
struct PredictionOptions {
    std::map<std::string, MultiArray> outputBackings;
    // At most this many of the model's threads for this prediction; 0 for all of them.
    int threadCount = 0;
};

}
