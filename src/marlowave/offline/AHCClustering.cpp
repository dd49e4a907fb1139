/*
 * Groups embeddings by cutting a centroid-linkage tree. The vectors are scaled to unit length,
 * computeCentroidLinkage writes one row per merge, cutTree turns the subtrees within the cut into
 * flat clusters, and the labels are finally renumbered in input order. The cosine threshold is
 * converted to a Euclidean distance, which is only valid because of the scaling.
 */
#include "AHCClustering.h"

#include "CentroidLinkage.h"
#include "marlowave/NumberText.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace marlowave {

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// For unit vectors the squared distance equals 2 - 2 × cosine, so this scaling lets a distance cut
// stand for a similarity threshold.
RowMatrix normalisedRows(const std::vector<std::vector<double>>& embeddings, std::size_t dimension)
{
    RowMatrix rows(embeddings.size(), dimension);
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        const Eigen::Map<const Eigen::RowVectorXd> row(embeddings[i].data(), static_cast<Eigen::Index>(dimension));
        const double squared = row.squaredNorm();
        // A zero vector stays zero; dividing by its length would give NaN, which makes the linkage
        // fail for the whole recording.
        rows.row(static_cast<Eigen::Index>(i)) = row * (squared > 0 ? 1.0 / std::sqrt(squared) : 0.0);
    }
    return rows;
}

// The largest merge distance in each node's subtree. Centroid linkage can merge a parent closer
// than its children (the centroids of big groups of unit vectors shrink towards the origin), so the
// node's own distance alone would let four mutually distant speakers fall into one cluster.
std::vector<double> subtreeDistances(const std::vector<double>& linkage, std::int64_t count)
{
    std::vector<double> largest(static_cast<std::size_t>(count - 1));
    auto distanceOf = [&](std::int64_t node) { return node < count ? 0.0 : largest[node - count]; };
    // Row i describes node count + i, and a merge refers only to nodes that already exist, so one
    // forward pass finds both children's values ready. A node merged at 0.9 above a child at 1.2
    // gets 1.2.
    for (std::int64_t i = 0; i < count - 1; ++i) {
        // A row is four doubles: the two child nodes, the merge distance and the number of leaves.
        const double* row = &linkage[4 * i];
        const double below = std::max(distanceOf(static_cast<std::int64_t>(row[0])), distanceOf(static_cast<std::int64_t>(row[1])));
        largest[i] = std::max(row[2], below);
    }
    return largest;
}

// A node whose subtree merged entirely within the cut becomes one flat cluster.
std::vector<int> cutTree(const std::vector<double>& linkage, std::size_t n, double cut)
{
    const std::int64_t count = static_cast<std::int64_t>(n);
    const std::vector<double> largest = subtreeDistances(linkage, count);
    std::vector<int> flat(n, -1);
    int nextFlat = 0;
    auto children = [&](std::int64_t node) {
        const double* row = &linkage[4 * (node - count)];
        return std::pair{static_cast<std::int64_t>(row[0]), static_cast<std::int64_t>(row[1])};
    };
    auto markSubtree = [&](std::int64_t root, int label) {
        // An explicit stack replaces recursion because a chain-like tree can be as deep as the
        // number of embeddings.
        std::vector<std::int64_t> stack{root};
        while (!stack.empty()) {
            const std::int64_t node = stack.back();
            stack.pop_back();
            if (node < count) {
                flat[node] = label;
                continue;
            }
            const auto [left, right] = children(node);
            stack.push_back(left);
            stack.push_back(right);
        }
    };
    // The root is the last merge: leaves are 0 to n - 1 and merges n to 2n - 2, so four embeddings
    // have root 6.
    std::vector<std::int64_t> stack{2 * count - 2};
    while (!stack.empty()) {
        const std::int64_t node = stack.back();
        stack.pop_back();
        // The largest distance never falls on the way up, so the first node from the root that
        // passes covers the widest group the cut allows. A leaf reached here becomes a cluster of
        // its own.
        if (node < count || largest[node - count] <= cut) {
            markSubtree(node, nextFlat++);
            continue;
        }
        const auto [left, right] = children(node);
        // The right child is pushed first so that the left one is popped and numbered first.
        stack.push_back(right);
        stack.push_back(left);
    }
    // A complete tree labels every leaf above; a leaf still at -1 would be an invalid index in the
    // renumbering that follows.
    for (int& label : flat)
        if (label < 0)
            label = nextFlat++;
    return flat;
}

// Makes the numbering independent of the tree's order: 2, 0, 2, 1 becomes 0, 1, 0, 2.
std::vector<int> relabelByFirstAppearance(const std::vector<int>& flat)
{
    // Each label covers at least one embedding, so labels stay below flat.size() and can serve as
    // indices.
    std::vector<int> numberOf(flat.size() + 1, -1);
    std::vector<int> labels;
    labels.reserve(flat.size());
    int next = 0;
    for (int cluster : flat) {
        if (numberOf[cluster] < 0)
            numberOf[cluster] = next++;
        labels.push_back(numberOf[cluster]);
    }
    return labels;
}

}

std::vector<int> AHCClustering::cluster(const std::vector<std::vector<double>>& embeddings, double threshold) const
{
    const std::size_t n = embeddings.size();
    if (n == 0)
        return {};
    const std::size_t dimension = embeddings.front().size();
    // Without any components nothing tells the embeddings apart, so they share cluster 0; a single
    // embedding needs no tree.
    if (dimension == 0 || n == 1)
        return std::vector<int>(n, 0);

    const RowMatrix rows = normalisedRows(embeddings, dimension);
    std::vector<double> linkage(4 * (n - 1), 0.0);
    const std::int32_t status = computeCentroidLinkage(rows.data(), n, dimension, linkage.data(), linkage.size());
    if (status != 0) {
        m_logger.error("fastcluster failed with status " + std::to_string(static_cast<std::uint32_t>(status)));
        std::vector<int> separate(n);
        std::iota(separate.begin(), separate.end(), 0);
        return separate;
    }

    // A NaN threshold keeps this infinite cut, which puts everything into one cluster.
    double cut = std::numeric_limits<double>::infinity();
    if (!std::isnan(threshold)) {
        if (std::abs(threshold) > 1)
            m_logger.debug("Clustering threshold " + shortestDecimal(threshold) + " outside cosine range; clamping to [-1, 1]");
        // Similarity 1 gives a cut of 0, 0.5 gives 1, and -1 gives 2, the greatest distance
        // between unit vectors. Clamping first keeps the root's argument from going negative.
        cut = std::sqrt(std::max(0.0, 2.0 - 2.0 * std::min(std::max(threshold, -1.0), 1.0)));
    }
    return relabelByFirstAppearance(cutTree(linkage, n, cut));
}

}
