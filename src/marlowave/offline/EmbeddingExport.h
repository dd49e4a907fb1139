#pragma once

#include "OfflineDiarizationError.h"
#include "TimedEmbedding.h"
#include "marlowave/AppLogger.h"

#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// Writes every embedding of a run with its assigned centroid (−1 past the end of `assignments`) to
// `path` as a JSON array. The file is replaced whole or not at all: a failed export keeps the previous one.
std::optional<OfflineDiarizationError> exportEmbeddings(const std::vector<TimedEmbedding>& embeddings,
                                                        const std::vector<int>& assignments, const std::string& path,
                                                        const AppLogger& logger);
// Removes the side files that killed exports to `path` left beside it; returns how many.
int removeExportLeftovers(const std::string& path);

}
