/*
 * Checks computeCentroidLinkage, which repeatedly merges the two clusters whose centroids lie
 * closest and writes four numbers for each merge: the smaller cluster number, the larger one,
 * their distance and the new size. Input vectors are clusters 0 to n - 1, and merge i creates
 * cluster n + i. Small sets are compared with rows worked out by hand, random ones with a slow
 * direct search written here. The last test covers the status codes and requires the output buffer
 * to stay untouched.
 */
#include "marlowave/offline/CentroidLinkage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

using marlowave::computeCentroidLinkage;

namespace {

// One merge of the reference: the members of both sides, the centroid distance and the new size.
struct Merge {
    // Holds both sides together; left is one of the two sides, and the other is what remains.
    std::set<int> members;
    std::set<int> left;
    double distance;
};

// The textbook form: merge the globally closest pair of centroids, one pair at a time.
std::vector<Merge> bruteForce(const std::vector<double>& data, int n, int d)
{
    struct Cluster {
        std::set<int> members;
        std::vector<double> centroid;
    };
    // Starts with one cluster per vector, its centroid being the vector itself.
    std::vector<Cluster> clusters;
    for (int i = 0; i < n; ++i)
        clusters.push_back({{i}, std::vector<double>(data.begin() + i * d, data.begin() + (i + 1) * d)});
    std::vector<Merge> merges;
    while (clusters.size() > 1) {
        std::size_t bestA = 0, bestB = 1;
        // Infinity lets the first finite distance win. The comparison is on squared distances,
        // which have the same order, and the root is taken once per merge.
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t a = 0; a < clusters.size(); ++a)
            for (std::size_t b = a + 1; b < clusters.size(); ++b) {
                double sum = 0;
                for (int k = 0; k < d; ++k)
                    sum += std::pow(clusters[a].centroid[k] - clusters[b].centroid[k], 2);
                // The strict comparison keeps the first pair found among equals.
                if (sum < best) {
                    best = sum;
                    bestA = a;
                    bestB = b;
                }
            }
        Cluster& a = clusters[bestA];
        const Cluster& b = clusters[bestB];
        // Both sizes are read before the members are joined, since the centroid must be weighted
        // by the old sizes. A pair centred at 0.5 joined with a single point at 5 moves to (2 *
        // 0.5 + 5) / 3 = 2.
        const double sizeA = static_cast<double>(a.members.size());
        const double sizeB = static_cast<double>(b.members.size());
        Merge merge{a.members, a.members, std::sqrt(best)};
        merge.members.insert(b.members.begin(), b.members.end());
        for (int k = 0; k < d; ++k)
            a.centroid[k] = (sizeA * a.centroid[k] + sizeB * b.centroid[k]) / (sizeA + sizeB);
        a.members = merge.members;
        // The merged cluster takes the place of a, so b is removed, and only now: the reference b
        // is invalid after the erase.
        clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(bestB));
        merges.push_back(std::move(merge));
    }
    return merges;
}

// Needs n of at least 1, as n - 1 is unsigned. The fill of -7 is no valid number, distance or
// size, so a row left unwritten stands out.
std::vector<double> link(const std::vector<double>& data, std::size_t n, std::size_t d)
{
    std::vector<double> out(4 * (n - 1), -7.0);
    EXPECT_EQ(computeCentroidLinkage(data.data(), n, d, out.data(), out.size()), 0);
    return out;
}

}

TEST(CentroidLinkage, WorkedExample)
{
    // The points 0, 1 and 5 on a line: 0 and 1 merge at distance 1 into cluster 3, centred at 0.5.
    // Point 2 then joins it at 5 - 0.5 = 4.5, making three members.
    const std::vector<double> rows = link({0, 0, 1, 0, 5, 0}, 3, 2);
    EXPECT_EQ(rows, (std::vector<double>{0, 1, 1, 2, 2, 3, 4.5, 3}));
}

TEST(CentroidLinkage, EqualDistancesPickTheLowerNumberedNeighbour)
{
    // Vector 2 lies 1 from both 0 and 1, which are 2 apart.
    const std::vector<double> rows = link({0, 0, 2, 0, 1, 0}, 3, 2);
    // Looks at the first merge alone: 2 pairs with 0 and not with 1, though both are 1 away.
    EXPECT_EQ(std::vector<double>(rows.begin(), rows.begin() + 4), (std::vector<double>{0, 2, 1, 2}));
}

TEST(CentroidLinkage, MatchesTheTextbookFormOnRandomSets)
{
    std::mt19937 random(27);
    std::normal_distribution<double> noise;
    // Random normal values make equal distances practically impossible, so both methods have one
    // order of merges to agree on.
    for (const auto& [n, d] : {std::pair{2, 1}, {5, 3}, {40, 2}, {120, 16}, {300, 8}}) {
        SCOPED_TRACE(testing::Message() << n << " x " << d);
        std::vector<double> data(static_cast<std::size_t>(n * d));
        for (double& value : data)
            value = noise(random);
        const std::vector<double> rows = link(data, static_cast<std::size_t>(n), static_cast<std::size_t>(d));
        const std::vector<Merge> expected = bruteForce(data, n, d);
        // n single vectors and n - 1 merges, indexed by cluster number.
        std::vector<std::set<int>> members(static_cast<std::size_t>(2 * n - 1));
        for (int i = 0; i < n; ++i)
            members[i] = {i};
        for (int i = 0; i < n - 1; ++i) {
            const int smaller = static_cast<int>(rows[4 * i]);
            const int larger = static_cast<int>(rows[4 * i + 1]);
            ASSERT_LT(smaller, larger);
            // A row may name only clusters that exist before it; this also keeps the lookups below
            // on filled entries.
            ASSERT_LT(larger, n + i);
            members[n + i] = members[smaller];
            members[n + i].insert(members[larger].begin(), members[larger].end());
            ASSERT_EQ(members[n + i], expected[i].members) << "merge " << i;
            // The rows order the two sides by number and the search by position, so its left side
            // may be either of them.
            EXPECT_TRUE(members[smaller] == expected[i].left || members[larger] == expected[i].left);
            // The two methods may add up their centroids in a different order, so the last digits
            // can differ.
            EXPECT_NEAR(rows[4 * i + 2], expected[i].distance, 1e-9);
            EXPECT_EQ(rows[4 * i + 3], static_cast<double>(members[n + i].size()));
        }
    }
}

TEST(CentroidLinkage, StatusesLeaveTheOutputAlone)
{
    const std::vector<double> data{0, 0, 1, 0, 5, 0};
    std::vector<double> out(8, -7.0);
    const std::vector<double> untouched = out;
    // No vectors and one vector both mean no merges, which succeeds with an output length of 0,
    // but the output pointer must not be null even then.
    EXPECT_EQ(computeCentroidLinkage(data.data(), 0, 2, out.data(), 0), 0);
    EXPECT_EQ(computeCentroidLinkage(data.data(), 0, 2, nullptr, 0), 1);
    EXPECT_EQ(computeCentroidLinkage(nullptr, 3, 2, out.data(), 8), 1);
    EXPECT_EQ(computeCentroidLinkage(data.data(), 1, 2, out.data(), 0), 0);
    EXPECT_EQ(computeCentroidLinkage(data.data(), 3, 0, out.data(), 8), 1);
    // A count or dimension of 2^31 gives status 2, although the buffer of 8 is far too small for
    // such a count: the size limit is reported ahead of the output length.
    EXPECT_EQ(computeCentroidLinkage(data.data(), std::size_t{1} << 31, 2, out.data(), 8), 2);
    EXPECT_EQ(computeCentroidLinkage(data.data(), 3, std::size_t{1} << 31, out.data(), 8), 2);
    // Three vectors need 4 * 2 = 8 numbers, so 7 is one short.
    EXPECT_EQ(computeCentroidLinkage(data.data(), 3, 2, out.data(), 7), 3);
    const std::vector<double> withNan{0, 0, std::nan(""), 0, 5, 0};
    // A NaN coordinate gives status 5, and the final comparison shows that no partial rows were
    // written before it was noticed.
    EXPECT_EQ(computeCentroidLinkage(withNan.data(), 3, 2, out.data(), 8), 5);
    EXPECT_EQ(out, untouched);
}
