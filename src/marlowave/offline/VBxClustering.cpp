/*
 * Refines hard starting labels into soft speaker responsibilities. cluster flattens the vectors,
 * encodes the labels as a starting matrix and passes both to runVariationalBayes, which alternates
 * between estimating speaker models from the responsibilities and responsibilities from the
 * models. cluster then unpacks the flat result into rows and picks a hard label for each vector.
 * If the core refuses its input sizes, the starting matrix is used as the result.
 */
#include "VBxClustering.h"

#include "marlowave/NumberText.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace marlowave {

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The natural logarithm of 2π, for the Gaussian normalising constant.
constexpr double logTwoPi = 1.8378770664093453;

// False for zero, negatives, infinity and NaN, so a passing value can serve as a divisor.
bool positiveFinite(double value)
{
    return value > 0 && std::isfinite(value);
}

Error processingFailed(const std::string& message)
{
    return Error{Error::Kind::invalidInput, "ASR processing failed: " + message};
}

// Divides each row by its sum, or spreads it evenly when the sum is unusable.
void normaliseRows(RowMatrix& gamma)
{
    const double uniform = 1.0 / static_cast<double>(gamma.cols());
    for (Eigen::Index i = 0; i < gamma.rows(); ++i) {
        const double sum = gamma.row(i).sum();
        if (positiveFinite(sum))
            gamma.row(i) /= sum;
        else
            gamma.row(i).setConstant(uniform);
    }
}

// Subtracting the row maximum makes the largest exponent zero, so exp cannot overflow for a
// non-negative factor. A one-hot row of three with factor 7 becomes about 0.998, 0.001 and 0.001.
void smoothRows(RowMatrix& gamma, double factor)
{
    for (Eigen::Index i = 0; i < gamma.rows(); ++i) {
        auto row = gamma.row(i);
        row = ((row.array() - row.maxCoeff()) * factor).exp().matrix();
    }
    normaliseRows(gamma);
}

std::string histogramText(const std::vector<int>& labels)
{
    std::map<int, int> counts;
    for (int label : labels)
        ++counts[label];
    std::string text = "[";
    for (const auto& [label, count] : counts)
        text += (text.size() > 1 ? ", " : "") + std::to_string(label) + ": " + std::to_string(count);
    return text + "]";
}

}

Result<VBxIterations> VBxClustering::runVariationalBayes(const double* x, std::size_t n, std::size_t dimension, const double* phi,
                                                         const double* gamma0, std::size_t speakers, double tolerance,
                                                         double fa, double fb, double smoothing, int maxIterations)
{
    constexpr std::size_t limit = std::numeric_limits<std::int32_t>::max();
    if (n > limit)
        return processingFailed("VBx frame count exceeds supported range");
    if (speakers > limit)
        return processingFailed("VBx speaker count exceeds supported range");
    if (dimension > limit)
        return processingFailed("VBx feature dimension exceeds supported range");

    const auto rows = static_cast<Eigen::Index>(n);
    const auto columns = static_cast<Eigen::Index>(speakers);
    const auto width = static_cast<Eigen::Index>(dimension);
    const Eigen::Map<const RowMatrix> features(x, rows, width);
    RowMatrix gamma = Eigen::Map<const RowMatrix>(gamma0, rows, columns);
    if (smoothing >= 0)
        smoothRows(gamma, smoothing);
    // Needed for a gamma0 that skipped smoothing; rows that were smoothed already sum to one.
    normaliseRows(gamma);
    Eigen::RowVectorXd pi = Eigen::RowVectorXd::Constant(columns, 1.0 / static_cast<double>(speakers));

    // The floor keeps the variances positive, so the square root below is defined even for zero or
    // negative entries.
    const Eigen::RowVectorXd variances = Eigen::Map<const Eigen::RowVectorXd>(phi, width).cwiseMax(1e-12);
    // Scaling by the square root of the variance lets the plain product rho * alpha^T give the
    // cross term between vectors and speaker models.
    const RowMatrix rho = features.array().rowwise() * variances.array().sqrt();
    // The log-density of each vector under a standard normal. It is the same for every speaker, so
    // it cancels in the responsibilities and only shifts the evidence.
    const Eigen::VectorXd constants =
        -0.5 * (features.rowwise().squaredNorm().array() + static_cast<double>(dimension) * logTwoPi);
    const double ratio = fa / fb;

    RowMatrix inverseL(columns, width);
    RowMatrix alpha(columns, width);
    RowMatrix logLikelihood(rows, columns);
    std::vector<double> elbos;
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        const Eigen::RowVectorXd counts = Eigen::RowVectorXd::Ones(rows) * gamma;
        for (Eigen::Index k = 0; k < columns; ++k)
            for (Eigen::Index d = 0; d < width; ++d) {
                // The posterior precision: 1 from the prior plus the scaled soft count. With fa
                // equal to fb, a count of 3 and variance 1, it is 4 and inverseL is 0.25. A
                // speaker with no count keeps inverseL 1 and a zero mean.
                const double denominator = 1.0 + ratio * counts[k] * variances[d];
                inverseL(k, d) = denominator <= 1e-12 ? 1e12 : 1.0 / denominator;
            }
        // The posterior mean of each speaker, which needs inverseL from this iteration and gamma
        // from the previous one.
        alpha = ratio * inverseL.cwiseProduct(gamma.transpose() * rho);
        // The expected squared size of each speaker model, mean squared plus posterior variance,
        // weighted per dimension; half of it is subtracted from the cross term below.
        const Eigen::RowVectorXd modelTerms = (alpha.array().square() + inverseL.array()).matrix() * variances.transpose();
        logLikelihood.noalias() = rho * alpha.transpose();
        logLikelihood = fa * ((logLikelihood.rowwise() - 0.5 * modelTerms).colwise() + constants);
        // The floor gives a speaker whose weight has fallen to zero a finite log weight of about
        // -18.4 instead of minus infinity.
        const Eigen::RowVectorXd logPi = pi.cwiseMax(1e-8).array().log().matrix();

        double evidence = 0;
        for (Eigen::Index i = 0; i < rows; ++i) {
            const Eigen::RowVectorXd a = logLikelihood.row(i) + logPi;
            // Taking out the largest score before exp avoids underflow. Scores of -1000 and -1000
            // shift to 1 and 1, giving 0.5 each and an evidence of -1000 + ln 2.
            const double largest = a.maxCoeff();
            const Eigen::RowVectorXd shifted = (a.array() - largest).exp().matrix();
            const double sum = shifted.sum();
            if (positiveFinite(sum)) {
                gamma.row(i) = shifted / sum;
                evidence += largest + std::log(sum);
            } else {
                gamma.row(i).setConstant(1.0 / static_cast<double>(speakers));
                evidence += largest;
            }
        }
        // The mixture weights follow from the responsibilities just updated and take effect in the
        // next iteration.
        const Eigen::RowVectorXd weights = Eigen::RowVectorXd::Ones(rows) * gamma;
        const double total = weights.sum();
        pi = positiveFinite(total) ? Eigen::RowVectorXd(weights / total)
                                   : Eigen::RowVectorXd::Constant(columns, 1.0 / static_cast<double>(speakers));

        // The evidence plus a penalty for speaker models that move away from the unit prior; the
        // penalty is zero at inverseL 1 and alpha 0.
        const double elbo = evidence
                            + (fb / 2) * (inverseL.array().log().sum() - inverseL.sum() - alpha.squaredNorm()
                                          + static_cast<double>(dimension * speakers));
        elbos.push_back(elbo);
        // The current bound is already appended, so the previous one is second to last. The first
        // iteration has nothing to compare with.
        if (iteration > 0 && std::abs(elbo - elbos[elbos.size() - 2]) < tolerance)
            break;
    }
    return VBxIterations{std::vector<double>(gamma.data(), gamma.data() + gamma.size()),
                         std::vector<double>(pi.data(), pi.data() + pi.size()), std::move(elbos)};
}

VBxOutput VBxClustering::cluster(const std::vector<std::vector<double>>& features, const std::vector<int>& warmStartLabels) const
{
    if (features.empty())
        return {};
    const std::size_t dimension = features.front().size();
    if (dimension == 0) {
        m_logger.error("VBx received empty feature vectors");
        return {};
    }
    std::vector<double> phi(dimension, 1.0);
    if (m_psi.size() == dimension)
        phi = m_psi;
    else
        m_logger.warning("PLDA psi dimension (" + std::to_string(m_psi.size()) + ") mismatches rho dimension ("
                         + std::to_string(dimension) + "); falling back to identity");

    std::vector<int> distinct(warmStartLabels);
    std::sort(distinct.begin(), distinct.end());
    // std::unique drops only adjacent repeats, hence the sort. The minimum of 1 gives gamma0 a
    // column even without labels.
    const std::size_t speakers =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin()));
    m_logger.debug("VBx warm start clusters: " + std::to_string(speakers) + " histogram: " + histogramText(warmStartLabels));

    const std::size_t n = features.size();
    // The first vector sets the width, so every other must hold at least that many values.
    std::vector<double> x(n * dimension);
    for (std::size_t i = 0; i < n; ++i)
        std::copy_n(features[i].begin(), dimension, x.begin() + static_cast<std::ptrdiff_t>(i * dimension));
    const int lastColumn = static_cast<int>(speakers) - 1;
    std::vector<double> gamma0(n * speakers, warmStartLabels.empty() ? 1.0 / static_cast<double>(speakers) : 0.0);
    // A label is used directly as its column, so labels should run from 0 without gaps. The clamp
    // keeps others inside the row: of labels 0, 1 and 4, the last goes to column 2. Rows beyond
    // the labels stay zero, which smoothing turns into an even spread.
    for (std::size_t k = 0; k < warmStartLabels.size() && k < n; ++k)
        gamma0[k * speakers + static_cast<std::size_t>(std::clamp(warmStartLabels[k], 0, lastColumn))] = 1.0;

    const OfflineDiarizerConfig& c = m_config;
    auto core = runVariationalBayes(x.data(), n, dimension, phi.data(), gamma0.data(), speakers, c.vbx.convergenceTolerance,
                                    c.clustering.warmStartFa, c.clustering.warmStartFb, 7.0, c.vbx.maxIterations);
    VBxIterations result;
    if (core) {
        result = std::move(core.value());
    } else {
        m_logger.error("VBx failed to prepare BLAS arguments: " + core.error().description());
        // gamma0 was only lent to the core as a pointer, so it is still intact here.
        result = {std::move(gamma0), std::vector<double>(speakers, 1.0 / static_cast<double>(speakers)), {}};
    }

    VBxOutput output;
    output.numClusters = static_cast<int>(speakers);
    std::vector<int> hard;
    hard.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto row = result.gamma.begin() + static_cast<std::ptrdiff_t>(i * speakers);
        output.gamma.emplace_back(row, row + static_cast<std::ptrdiff_t>(speakers));
        // The first of equal maxima wins, so ties go to the lower cluster.
        hard.push_back(static_cast<int>(std::max_element(row, row + static_cast<std::ptrdiff_t>(speakers)) - row));
    }
    // The labels of all vectors form a single inner list.
    output.hardClusters = {std::move(hard)};
    if (result.pi.empty()) {
        m_logger.debug("VBx mixture weights unavailable");
    } else {
        const auto [smallest, largest] = std::minmax_element(result.pi.begin(), result.pi.end());
        m_logger.debug("VBx mixture weights – min: " + shortestDecimal(*smallest) + ", max: " + shortestDecimal(*largest)
                       + ", count: " + std::to_string(speakers));
    }
    output.pi = std::move(result.pi);
    output.elbos = std::move(result.elbos);
    return output;
}

}
