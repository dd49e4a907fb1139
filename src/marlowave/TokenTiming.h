#pragma once

#include <cstdint>
#include <string>

namespace marlowave {

// One recognised token; times in seconds from the start of the call's samples.
struct TokenTiming {
    std::string token;
    std::int64_t tokenId = 0;
    double startTime = 0;
    double endTime = 0;
    float confidence = 0;
};

}
