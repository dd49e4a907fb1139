#include "LogRecorder.h"
#include "marlowave/offline/AHCClustering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST(AHCClustering, OnlyTheNodesOwnMergeDistanceDecides)
{
    // e1 and e2 merge at √2; e3 then joins their centroid at √1.5, below that: an inversion. A cut
    // between the two keeps all three together, though the merge beneath lies above the cut.
    const AHCClustering ahc;
    const Rows axes{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(ahc.cluster(axes, 0.155), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(ahc.cluster(axes, 0.3), (std::vector<int>{0, 1, 2}));
}
