#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace marlowave {

// The pairs of voice prints (i, j), i < j, in that order, that may lie closer than `limit` in cosine
// distance: every pair that does and a few just beyond it, which the caller decides exactly. Found with
// one matrix product over normalised prints instead of a distance per pair. A print that is not finite or
// not of the first print's length is paired with every other one; one of no magnitude with none.
std::vector<std::pair<std::size_t, std::size_t>> nearPairs(const std::vector<std::vector<float>>& prints, float limit);

}
