#pragma once

#include <string>
#include <vector>

namespace marlowave {

// The outcome of checking input audio: its issues in the order found.
struct AudioValidationResult {
    bool isValid = false;
    float durationSeconds = 0;
    std::vector<std::string> issues;
};

}
