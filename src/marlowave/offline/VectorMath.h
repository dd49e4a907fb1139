#pragma once

#include <vector>

namespace marlowave {

// log Σ exp(v), stable for large magnitudes; −∞ for no values.
float logSumExp(const std::vector<float>& values);

// matrix · vector with one value per row; every row has the vector's length.
std::vector<float> matrixVectorProduct(const std::vector<std::vector<float>>& matrix, const std::vector<float>& vector);

}
