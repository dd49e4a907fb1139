#pragma once

#include "Error.h"

#include <string>

namespace marlowave {

// The voice activity detector's own failures, with their display texts.
struct VadError {
    enum class Case { modelProcessingFailed, notInitialized, modelLoadingFailed };

    Case errorCase;
    std::string message;  // for modelProcessingFailed

    std::string errorDescription() const;
    // As the package's error value, whose message is the display text.
    Error toError() const;
};

}
