#pragma once

#include "marlowave/AppLogger.h"

#include <vector>

namespace marlowave {

// First grouping of a recording's embeddings: centroid linkage on length-normalised vectors, cut at
// the distance that matches a cosine-similarity threshold. Labels are numbered by first appearance.
class AHCClustering {
public:
    explicit AHCClustering(AppLogger logger = AppLogger("OfflineAHC")) : m_logger(std::move(logger)) {}

    // Every embedding has the first one's dimension. A failed linkage gives one cluster per embedding.
    std::vector<int> cluster(const std::vector<std::vector<double>>& embeddings, double threshold) const;

private:
    AppLogger m_logger;
};

}
