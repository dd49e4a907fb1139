/*
 * Tests VBx clustering at two levels. Some tests call the static runVariationalBayes on raw
 * arrays, where the starting responsibilities, the ELBO and the size limits can be checked by
 * hand. Others go through cluster(), which takes feature rows with warm-start labels and adds
 * label handling, logging and hard assignments. Inputs are tiny or drawn from a constant seed, so
 * expected values are exact or tightly bounded.
 */
#include "LogRecorder.h"
#include "marlowave/offline/VBxClustering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using marlowave::OfflineDiarizerConfig;
using marlowave::VBxClustering;
using Level = marlowave::AppLogger::Level;

namespace {

// The natural logarithm of 2π, from the normalising constant of a Gaussian density.
constexpr double logTwoPi = 1.8378770664093453;

// psi needs one entry per feature dimension; the last test but two shows what a mismatch does.
VBxClustering makeVBx(std::vector<double> psi, double fa = 0.07, double fb = 0.8, int maxIterations = 20)
{
    OfflineDiarizerConfig config;
    config.clustering.warmStartFa = fa;
    config.clustering.warmStartFb = fb;
    config.vbx.maxIterations = maxIterations;
    return VBxClustering(config, std::move(psi));
}

}

TEST(VBxClustering, EmptyInputs)
{
    LogRecorder log;
    const VBxClustering vbx = makeVBx({1.0});
    // No rows at all is an ordinary case and logs nothing, whereas rows without any values are
    // reported as an error. Both return zero clusters.
    const auto none = vbx.cluster({}, {});
    EXPECT_EQ(none.numClusters, 0);
    EXPECT_TRUE(none.gamma.empty() && none.pi.empty() && none.hardClusters.empty() && none.elbos.empty());
    EXPECT_TRUE(log.records().empty());

    const auto flat = vbx.cluster({{}, {}}, {0, 1});
    EXPECT_EQ(flat.numClusters, 0);
    EXPECT_TRUE(flat.gamma.empty());
    EXPECT_EQ(log.messages(Level::error), (std::vector<std::string>{"VBx received empty feature vectors"}));
}

TEST(VBxClustering, SmoothedWarmStart)
{
    const std::vector<double> x(6, 0.0);
    const std::vector<double> phi{1, 1};
    const std::vector<double> oneHot{1, 0, 1, 0, 0, 1};
    // Three vectors of two dimensions with two speakers. The final 0 allows no iterations, so the
    // result is the smoothed start itself.
    const auto start = VBxClustering::runVariationalBayes(x.data(), 3, 2, phi.data(), oneHot.data(), 2, 1e-4, 0.07, 0.8, 7.0, 0);
    ASSERT_TRUE(start);
    // The start is a softmax over 7 times each row: a one-hot row 1, 0 becomes e^7 / (e^7 + 1),
    // about 0.99909, and the remainder.
    const double high = std::exp(7.0) / (std::exp(7.0) + 1);
    EXPECT_NEAR(high, 0.99909, 1e-5);
    const std::vector<double> expected{high, 1 - high, high, 1 - high, 1 - high, high};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(start->gamma[i], expected[i], 1e-12);
    // The speaker priors start equal, although the labels are split two to one.
    EXPECT_EQ(start->pi, (std::vector<double>{0.5, 0.5}));
    EXPECT_TRUE(start->elbos.empty());

    const std::vector<double> zero(6, 0.0);
    const auto even = VBxClustering::runVariationalBayes(x.data(), 3, 2, phi.data(), zero.data(), 2, 1e-4, 0.07, 0.8, 7.0, 0);
    // A row without any label gives a softmax of zeros, which is exactly one half each.
    EXPECT_EQ(even->gamma, std::vector<double>(6, 0.5));
}

// One vector, one speaker, one dimension: every quantity by hand.
TEST(VBxClustering, HandCaseElbos)
{
    struct Case {
        double fa, fb;
        double expectedElbo;
    };
    // The part of the log-likelihood that does not depend on the speaker, for x = 1 in one
    // dimension: about -1.4189.
    const double g = -0.5 * (1 + logTwoPi);
    // Fa = Fb = 1: L⁻¹ = 1/2, α = 1/2, L = 3/4, log p = 1/2 − 3/8 + G.
    // Fa = 0.5, Fb = 2: L⁻¹ = 0.8, α = 0.2, L = 0.84, log p = 0.5 (0.2 − 0.42 + G).
    const Case cases[] = {
        {1.0, 1.0, (0.5 - 0.375 + g) + 0.5 * (std::log(0.5) - 0.5 - 0.25 + 1)},
        {0.5, 2.0, 0.5 * (0.2 - 0.42 + g) + 1.0 * (std::log(0.8) - 0.8 - 0.04 + 1)},
    };
    const double x = 1, phi = 1, gamma0 = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fa);
        const auto run = VBxClustering::runVariationalBayes(&x, 1, 1, &phi, &gamma0, 1, 1e-4, c.fa, c.fb, 7.0, 20);
        ASSERT_TRUE(run);
        // Nothing changes after the first pass, so the second ELBO equals it and the loop stops.
        ASSERT_EQ(run->elbos.size(), 2u);
        EXPECT_NEAR(run->elbos[0], c.expectedElbo, 1e-12);
        EXPECT_NEAR(run->elbos[1], c.expectedElbo, 1e-12);
        // A lone speaker takes all the responsibility and the whole prior, whatever the scores
        // are.
        EXPECT_EQ(run->gamma, std::vector<double>{1.0});
        EXPECT_EQ(run->pi, std::vector<double>{1.0});
    }
}

TEST(VBxClustering, IterationLimits)
{
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 0.3);
    std::vector<std::vector<double>> features;
    std::vector<int> labels;
    for (int i = 0; i < 40; ++i) {
        std::vector<double> row(8);
        // Even rows are centred on 3 in dimension 0 and odd rows on 3 in dimension 1. With noise
        // of 0.3 the two groups lie far apart.
        for (std::size_t d = 0; d < row.size(); ++d)
            row[d] = noise(random) + (d == static_cast<std::size_t>(i % 2) ? 3.0 : 0.0);
        features.push_back(row);
        labels.push_back(i < 2 ? 1 - i : i % 2); // two wrong warm-start labels
    }
    // A limit of one pass leaves a single ELBO, so there is no earlier value to compare for
    // convergence.
    const auto once = makeVBx(std::vector<double>(8, 2.0), 0.07, 0.8, 1).cluster(features, labels);
    EXPECT_EQ(once.elbos.size(), 1u);

    const auto full = makeVBx(std::vector<double>(8, 2.0), 0.07, 0.8, 200).cluster(features, labels);
    EXPECT_GT(full.elbos.size(), 1u);
    // Ending short of 200 shows that convergence stopped the loop, not the limit.
    EXPECT_LT(full.elbos.size(), 200u);
    const auto& last = full.elbos;
    EXPECT_LT(std::abs(last[last.size() - 1] - last[last.size() - 2]), 1e-4);
    for (std::size_t i = 1; i < last.size(); ++i)
        EXPECT_GE(last[i], last[i - 1] - 1e-9) << "iteration " << i;

    ASSERT_EQ(full.hardClusters.size(), 1u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(full.hardClusters[0][i], i % 2) << i;
    EXPECT_EQ(full.numClusters, 2);
    EXPECT_NEAR(full.pi[0] + full.pi[1], 1.0, 1e-12);
    EXPECT_TRUE(full.centroids.empty());
    for (const auto& row : full.gamma)
        EXPECT_NEAR(row[0] + row[1], 1.0, 1e-12);
}

TEST(VBxClustering, OutOfRangeLabelsAndPsiMismatch)
{
    LogRecorder log;
    const auto single = makeVBx(std::vector<double>(64, 1.0)).cluster({std::vector<double>(128, 0.1), std::vector<double>(128, -0.1)}, {3, 3});
    // Label 3 is the only one in use, so it becomes cluster 0 instead of leaving empty clusters 0
    // to 2. The histogram in the log keeps the given number.
    EXPECT_EQ(single.numClusters, 1);
    EXPECT_EQ(single.gamma, (std::vector<std::vector<double>>{{1.0}, {1.0}}));
    EXPECT_EQ(single.hardClusters, (std::vector<std::vector<int>>{{0, 0}}));
    EXPECT_EQ(log.messages(Level::warning),
              (std::vector<std::string>{"PLDA psi dimension (64) mismatches rho dimension (128); falling back to identity"}));
    const auto debug = log.messages(Level::debug);
    ASSERT_FALSE(debug.empty());
    EXPECT_EQ(debug.front(), "VBx warm start clusters: 1 histogram: [3: 2]");
}

TEST(VBxClustering, TiesGoToTheLowerIndex)
{
    // Two identical vectors from mirrored starts end with every row split exactly in half.
    const auto output = makeVBx({1.0, 1.0}).cluster({{0.5, 0.5}, {0.5, 0.5}}, {0, 1});
    ASSERT_EQ(output.numClusters, 2);
    // Compared exactly: any rounding difference between the two columns would decide the tie by
    // itself.
    EXPECT_EQ(output.gamma[0][0], output.gamma[0][1]);
    EXPECT_EQ(output.hardClusters, (std::vector<std::vector<int>>{{0, 0}}));
}

TEST(VBxClustering, SizesBeyondThirtyTwoBitsAreRefused)
{
    const double x = 0, phi = 1, gamma0 = 1;
    // 2³¹ is one more than the largest signed 32-bit integer. Each array holds a single value, so
    // the size has to be refused before the data is read.
    const std::size_t tooMany = std::size_t{1} << 31;
    const auto frames = VBxClustering::runVariationalBayes(&x, tooMany, 1, &phi, &gamma0, 1, 1e-4, 0.07, 0.8, 7.0, 20);
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error().description(), "ASR processing failed: VBx frame count exceeds supported range");
    const auto speakers = VBxClustering::runVariationalBayes(&x, 1, 1, &phi, &gamma0, tooMany, 1e-4, 0.07, 0.8, 7.0, 20);
    EXPECT_EQ(speakers.error().description(), "ASR processing failed: VBx speaker count exceeds supported range");
    const auto width = VBxClustering::runVariationalBayes(&x, 1, tooMany, &phi, &gamma0, 1, 1e-4, 0.07, 0.8, 7.0, 20);
    EXPECT_EQ(width.error().description(), "ASR processing failed: VBx feature dimension exceeds supported range");
}
