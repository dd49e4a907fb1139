#pragma once

#include "Result.h"
#include "WhisperError.h"

#include "mlrt/MultiArray.h"

#include <optional>
#include <stop_token>

namespace sottovox {

// Turns one window of samples into log-mel features.
class FeatureExtracting {
public:
    virtual ~FeatureExtracting() = default;
    virtual std::optional<std::int64_t> melBinCount() const = 0;
    // The window length in samples.
    virtual std::optional<std::int64_t> inputSampleCount() const = 0;
    virtual Result<mlrt::MultiArray, WhisperError> computeLogMel(const mlrt::MultiArray& audio, std::stop_token stop) = 0;
};

} // namespace sottovox
