#pragma once

#include "Result.h"

#include <string>

namespace mlrt {

// The number an option of a command-line tool takes. The whole argument must be one finite number inside
// [lowest, highest] (highest may be infinity: no upper bound), so "inf", "nan", "3x" or a number past a
// bound is refused with a message that names the option, what it counts and the range.
struct NumberArgument {
    // The most threads one computation can be asked to run on (ggml's own limit).
    static constexpr int maxThreads = 512;

    std::string option;  // "--seconds"
    std::string meaning; // "a number of seconds"
    double lowest;
    double highest;

    Result<double> read(const std::string& text) const;
    // The same, for a count: a fraction is refused too.
    Result<long long> readWhole(const std::string& text) const;

private:
    Error refusal(const std::string& text) const;
};

}
