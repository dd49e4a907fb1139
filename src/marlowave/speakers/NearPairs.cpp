/*
 * Narrows all pairs of voice prints down to candidates. Each print is classified, the regular ones
 * become unit rows of one matrix, and blocks of those rows are multiplied by the rows from the
 * block's start onward. The products are cosine similarities, tested against a bound loosened by
 * the margin.
 */
#include "NearPairs.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>

namespace marlowave {

namespace {

using Rows = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Rows computed against the rest at a time: a block of 20,000 similarities takes 20 MB.
constexpr Eigen::Index blockRows = 256;
// The exact distance skips the division for prints within 0.001 of unit length, so it may differ from
// the normalised product by about that much.
constexpr float margin = 0.01f;

enum class Kind { regular, silent, irregular };

Kind kindOf(const std::vector<float>& print, std::size_t length)
{
    if (print.size() != length || !std::all_of(print.begin(), print.end(), [](float v) { return std::isfinite(v); }))
        return Kind::irregular;
    // Summed in double because a finite float such as 1e20 has a square of 1e40, beyond a float's
    // range.
    double squares = 0;
    for (float value : print)
        squares += double(value) * value;
    return squares > 0 && std::isfinite(squares) ? Kind::regular : Kind::silent;
}

}

std::vector<std::pair<std::size_t, std::size_t>> nearPairs(const std::vector<std::vector<float>>& prints, float limit)
{
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    if (prints.size() < 2)
        return pairs;
    const auto count = static_cast<Eigen::Index>(prints.size());
    const std::size_t length = prints.front().size();
    std::vector<Kind> kinds;
    // Rows of the other kinds stay zero, which keeps non-finite values out of the product.
    Rows unit = Rows::Zero(count, static_cast<Eigen::Index>(length));
    for (Eigen::Index i = 0; i < count; ++i) {
        kinds.push_back(kindOf(prints[std::size_t(i)], length));
        if (kinds.back() == Kind::regular)
            unit.row(i) = Eigen::Map<const Eigen::RowVectorXf>(prints[std::size_t(i)].data(), Eigen::Index(length)).normalized();
    }
    // A limit of 0.3 gives 1 - 0.3 - 0.01 = 0.69, so a similarity of 0.695 passes although its
    // distance is 0.305.
    const float least = 1.0f - limit - margin;
    Rows similarities;
    for (Eigen::Index first = 0; first < count; first += blockRows) {
        const Eigen::Index rows = std::min(blockRows, count - first);
        // Column 0 stands for print `first`, hence j - first below; earlier blocks have already
        // paired these rows with the prints before it.
        similarities.noalias() = unit.middleRows(first, rows) * unit.bottomRows(count - first).transpose();
        for (Eigen::Index r = 0; r < rows; ++r) {
            const Eigen::Index i = first + r;
            for (Eigen::Index j = i + 1; j < count; ++j) {
                const bool irregular = kinds[std::size_t(i)] == Kind::irregular || kinds[std::size_t(j)] == Kind::irregular;
                if (irregular || similarities(r, j - first) >= least)
                    pairs.emplace_back(std::size_t(i), std::size_t(j));
            }
        }
    }
    return pairs;
}

}
