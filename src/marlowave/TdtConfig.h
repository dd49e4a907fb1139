/*
 * Default settings for the greedy search: durationBins turns a predicted bin index into encoder
 * frames, and the limits bound how many tokens it emits.
 */
#pragma once

#include <vector>

namespace marlowave {

// Parameters of the token-and-duration greedy search.
struct TdtConfig {
    bool includeTokenDuration = true;
    int maxSymbolsPerStep = 10;
    std::vector<int> durationBins{0, 1, 2, 3, 4};
    int blankId = 8192;
    int boundarySearchFrames = 20;
    int maxTokensPerChunk = 150;
    int consecutiveBlankLimit = 5;

    static TdtConfig defaultConfig() { return {}; }
    bool operator==(const TdtConfig&) const = default;
};

}
