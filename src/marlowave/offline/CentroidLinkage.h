#pragma once

#include <cstddef>
#include <cstdint>

namespace marlowave {

// Centroid-linkage agglomerative clustering of n row-major vectors of dimension d under Euclidean
// distance. Writes n − 1 rows {smaller id, larger id, centroid distance, new size} in merge order;
// row i forms cluster n + i. Status: 0 success (n ≤ 1 writes nothing), 1 missing buffer or d = 0,
// 2 n or d above 2³¹ − 1, 3 outCount below 4(n − 1), 4 out of memory, 5 NaN distance or other
// standard failure, 255 anything else. `out` is written only on success.
std::int32_t computeCentroidLinkage(const double* data, std::size_t n, std::size_t d, double* out, std::size_t outCount);

}
