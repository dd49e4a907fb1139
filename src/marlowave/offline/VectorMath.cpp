/*
 * Small float helpers that wrap standard vectors in Eigen maps, so the arithmetic runs on the
 * callers' storage without copying it.
 */
#include "VectorMath.h"

#include <Eigen/Core>

#include <cmath>
#include <limits>

namespace marlowave {

float logSumExp(const std::vector<float>& values)
{
    if (values.empty())
        return -std::numeric_limits<float>::infinity();
    // Exponentials are taken relative to the largest value, which is added back afterwards. For
    // 1000 and 1000 the sum is 2 and the result about 1000.69, where exp(1000) would overflow a
    // float.
    float largest = values.front();
    for (float value : values)
        if (value > largest)
            largest = value;
    const Eigen::Map<const Eigen::ArrayXf> array(values.data(), static_cast<Eigen::Index>(values.size()));
    return largest + std::log((array - largest).exp().sum());
}

std::vector<float> matrixVectorProduct(const std::vector<std::vector<float>>& matrix, const std::vector<float>& vector)
{
    std::vector<float> product(matrix.size(), 0.0f);
    const Eigen::Map<const Eigen::VectorXf> column(vector.data(), static_cast<Eigen::Index>(vector.size()));
    for (std::size_t row = 0; row < matrix.size(); ++row) {
        const Eigen::Map<const Eigen::RowVectorXf> values(matrix[row].data(),
                                                          static_cast<Eigen::Index>(matrix[row].size()));
        // An empty row yields zero without reaching the dot product.
        product[row] = values.size() == 0 ? 0.0f : values.dot(column.transpose());
    }
    return product;
}

}
