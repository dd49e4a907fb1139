#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marlowave {

// A pronunciation the user wrote inline for the word at `wordIndex`.
struct TtsPhoneticOverride {
    std::int64_t wordIndex = 0;
    std::vector<std::string> tokens;
    std::vector<std::string> scalarTokens;
    std::string raw;
    std::string word;

    bool operator==(const TtsPhoneticOverride&) const = default;
};

}
