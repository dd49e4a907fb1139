#pragma once

#include "Error.h"

#include <string>

namespace marlowave {

// The model set's own failures, with their display texts. Download and loader errors are not these:
// they pass through as they are.
struct AsrModelsError {
    enum class Case { modelNotFound, downloadFailed, loadingFailed, modelCompilationFailed };

    Case errorCase;
    std::string message;  // the file name for modelNotFound
    std::string path;     // where modelNotFound looked

    std::string errorDescription() const;
    // As the package's error value, whose message is the display text.
    Error toError() const;
};

}
