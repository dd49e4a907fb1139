#pragma once

#include <cstdint>
#include <string>

namespace sottovox {

// How far a snapshot download has come, in bytes over all files it fetches.
struct HubProgress {
    std::int64_t completedUnitCount = 0;
    std::int64_t totalUnitCount = 0;
    int completedFiles = 0;
    int totalFiles = 0;

    // 0 to 1; 1 when there is nothing to fetch.
    double fractionCompleted() const;
    // For example "12 of 40 bytes, 1 of 3 files (30%)".
    std::string description() const;
};

} // namespace sottovox
