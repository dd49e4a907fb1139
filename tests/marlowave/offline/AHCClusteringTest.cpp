#include "LogRecorder.h"
#include "marlowave/offline/AHCClustering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using marlowave::AHCClustering;
using Level = marlowave::AppLogger::Level;
using Rows = std::vector<std::vector<double>>;

TEST(AHCClustering, TrivialInputsNeedNoLinkage)
{
    LogRecorder log;
    const AHCClustering ahc;
    EXPECT_TRUE(ahc.cluster({}, 0.6).empty());
    EXPECT_EQ(ahc.cluster({{0.3, 0.4}}, 0.6), (std::vector<int>{0}));
    EXPECT_EQ(ahc.cluster({{}, {}, {}}, 0.6), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(log.records().empty());
}

TEST(AHCClustering, CutFollowsTheCosineThresholdInclusively)
{
    struct Case {
        Rows embeddings;
        double threshold;
        std::vector<int> labels;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{{1, 0}, {-1, 0}}, 0.6, {0, 1}},
        {{{1, 0}, {-1, 0}}, -1, {0, 0}},
        {{{1, 0}, {0, 1}}, 0, {0, 0}},
        {{{1, 0}, {0, 1}}, 0.1, {0, 1}},
        {{{1, 0}, {0, 1}, {-1, 0}}, nan, {0, 0, 0}},
        {{{1, 0}, {3, 0}, {0, 2}}, 1.0, {0, 0, 1}},   // a positive multiple is the same direction
        {{{1, 0}, {0, 1}, {0.99, 0.05}}, 0.6, {0, 1, 0}}, // A, B, A′ keep A's label
        {{{0, 0}, {1, 0}, {0, 1}}, 0.6, {0, 1, 2}},   // the zero vector stays at the origin, 1 from each
    };
    const AHCClustering ahc;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << ", first " << c.embeddings[0][0]);
        EXPECT_EQ(ahc.cluster(c.embeddings, c.threshold), c.labels);
    }
}

TEST(AHCClustering, ZeroVectorJoinsAtDistanceOneOnly)
{
    const AHCClustering ahc;
    // The origin is 1 from the unit vector; a cosine of 0.5 cuts at exactly 1.
    EXPECT_EQ(ahc.cluster({{0, 0}, {1, 0}}, 0.5), (std::vector<int>{0, 0}));
    EXPECT_EQ(ahc.cluster({{0, 0}, {1, 0}}, 0.51), (std::vector<int>{0, 1}));
}

TEST(AHCClustering, ThresholdAboveOneIsClampedWithANote)
{
    LogRecorder log;
    const AHCClustering ahc;
    EXPECT_EQ(ahc.cluster({{1, 0}, {2, 0}, {1, 0.01}}, 1.5), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(log.messages(Level::debug),
              (std::vector<std::string>{"Clustering threshold 1.5 outside cosine range; clamping to [-1, 1]"}));
}

TEST(AHCClustering, FailedLinkageGivesOneClusterEach)
{
    LogRecorder log;
    const AHCClustering ahc;
    EXPECT_EQ(ahc.cluster({{1, 0}, {std::nan(""), 0}, {1, 0}}, 0.6), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"fastcluster failed with status 5"}));
    EXPECT_EQ(log.records().at(0).level, Level::error);
    EXPECT_EQ(log.records().at(0).category, "OfflineAHC");
}

TEST(AHCClustering, MergesBeneathTheCutDecideToo)
{
    // e1 and e2 merge at √2; e3 then joins their centroid at √1.5, closer: an inversion. A cut between
    // the two must not put all three together, though the root's own merge lies within it.
    const AHCClustering ahc;
    const Rows axes{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(ahc.cluster(axes, 0.155), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ahc.cluster(axes, -0.1), (std::vector<int>{0, 0, 0}));
}

TEST(AHCClustering, ManySpeakersDoNotCollapse)
{
    // Twelve speakers, noisy embeddings of randomly picked speakers. The centroids of large groups of
    // unit vectors shrink towards the origin, so groups of different speakers merge high in the tree
    // at distances within the cut, above merges that are not.
    std::mt19937 random(2700);
    std::normal_distribution<double> normal;
    Rows centres(12, std::vector<double>(256));
    for (auto& centre : centres)
        for (double& value : centre)
            value = normal(random);
    std::uniform_int_distribution<int> pick(0, 11);
    Rows embeddings;
    std::vector<int> speakers;
    for (int i = 0; i < 1200; ++i) {
        speakers.push_back(pick(random));
        std::vector<double> row = centres[speakers.back()];
        for (double& value : row)
            value += 0.65 * normal(random);
        embeddings.push_back(row);
    }
    std::vector<int> expected, labelOf(12, -1);
    for (int speaker : speakers) {
        if (labelOf[speaker] < 0)
            labelOf[speaker] = *std::max_element(labelOf.begin(), labelOf.end()) + 1;
        expected.push_back(labelOf[speaker]);
    }
    EXPECT_EQ(AHCClustering().cluster(embeddings, 0.6), expected);
}
