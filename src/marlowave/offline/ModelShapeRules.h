#pragma once

#include <cstdint>
#include <vector>

namespace marlowave {

// How a model input's declared shape, whose open dimensions are below 1, becomes a concrete one.
namespace ModelShapeRules {

// The last dimension when fixed, else the one before it when fixed, else the fallback.
std::int64_t lastDimension(const std::vector<std::int64_t>& shape, std::int64_t fallback);
// Fixed dimensions stay; each open one takes the fallback's entry at its place (its last entry past
// its end, 1 without any). No declared shape gives the fallback, every dimension at least 1.
std::vector<std::int64_t> resolved(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& fallback);

}

}
