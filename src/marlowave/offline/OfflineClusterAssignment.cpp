/*
 * Turns clustering output into the table that maps a chunk and its local speaker to a centroid
 * index. Centroids come from mixture responsibilities when those are usable and from plain label
 * means otherwise; vectors are then matched to them by cosine similarity, and the matches are
 * written into the table. The functions keep no state and are joined by position: a row of
 * responsibilities, a label or an assignment belongs to the vector or embedding at the same index,
 * so the caller must keep these lists aligned.
 */
#include "OfflineClusterAssignment.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marlowave::OfflineClusterAssignment {

namespace {

std::vector<double> unitLength(std::vector<double> vector)
{
    double squared = 0;
    for (double value : vector)
        squared += value * value;
    // A zero vector is returned as it is, since dividing by its length would give NaN; its dot
    // products with finite vectors are then 0.
    if (squared > 0) {
        const double length = std::sqrt(squared);
        for (double& value : vector)
            value /= length;
    }
    return vector;
}

}

std::vector<int> validEmbeddingIndices(const std::vector<TimedEmbedding>& embeddings)
{
    std::vector<int> valid;
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        const auto& values = embeddings[i].embedding256;
        if (std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); }))
            valid.push_back(static_cast<int>(i));
    }
    if (valid.empty()) {
        for (std::size_t i = 0; i < embeddings.size(); ++i)
            valid.push_back(static_cast<int>(i));
    }
    return valid;
}

Centroids computeCentroids(const std::vector<std::vector<double>>& vectors, const std::vector<std::vector<double>>& gamma,
                           const std::vector<double>& pi, const std::vector<int>& warmStart)
{
    if (vectors.empty())
        return {};
    Centroids centroids;
    if (!gamma.empty() && !pi.empty()) {
        const std::size_t dimension = vectors.front().size();
        const std::size_t rows = std::min(vectors.size(), gamma.size());
        for (std::size_t k = 0; k < pi.size(); ++k) {
            // The negated test also drops a component whose weight is NaN. Labels can therefore
            // have gaps: weights {0.6, 0, 0.4} give two centroids, with label 0 at index 0 and
            // label 2 at index 1.
            if (!(pi[k] > 1e-7))
                continue;
            std::vector<double> centroid(dimension, 0.0);
            double weightSum = 0;
            for (std::size_t i = 0; i < rows; ++i) {
                const double w = k < gamma[i].size() ? gamma[i][k] : 0.0;
                if (!(w > 0))
                    continue;
                for (std::size_t j = 0; j < dimension && j < vectors[i].size(); ++j)
                    centroid[j] += w * vectors[i][j];
                weightSum += w;
            }
            // Turns the weighted sum into a mean: values 2 and 6 with weights 0.75 and 0.25 sum to
            // 3, and the weights to 1, so the entry is 3.
            if (weightSum > 0) {
                for (double& value : centroid)
                    value /= weightSum;
            }
            centroids.indexOfLabel[static_cast<int>(k)] = static_cast<int>(centroids.vectors.size());
            centroids.vectors.push_back(std::move(centroid));
        }
        // When no component passes the weight test, control falls through to the warm-start means.
        if (!centroids.vectors.empty())
            return centroids;
    }
    return hardAssignmentCentroids(vectors, warmStart);
}

Centroids hardAssignmentCentroids(const std::vector<std::vector<double>>& vectors, const std::vector<int>& labels)
{
    if (vectors.empty() || vectors.size() != labels.size())
        return {};
    std::map<int, std::pair<std::vector<double>, int>> sums;
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        auto& [sum, count] = sums[labels[i]];
        sum.resize(std::max(sum.size(), vectors[i].size()), 0.0);
        for (std::size_t j = 0; j < vectors[i].size(); ++j)
            sum[j] += vectors[i][j];
        count += 1;
    }
    Centroids centroids;
    // The map runs in ascending label order, which fixes the centroid indices: labels {5, 2, 5}
    // put label 2 at index 0 and label 5 at index 1.
    for (auto& [label, entry] : sums) {
        for (double& value : entry.first)
            value /= entry.second;
        centroids.indexOfLabel[label] = static_cast<int>(centroids.vectors.size());
        centroids.vectors.push_back(std::move(entry.first));
    }
    return centroids;
}

std::vector<std::vector<double>> globalMeanCentroid(const std::vector<std::vector<double>>& vectors)
{
    if (vectors.empty())
        return {};
    std::vector<double> mean(vectors.front().size(), 0.0);
    for (const auto& vector : vectors) {
        for (std::size_t j = 0; j < mean.size() && j < vector.size(); ++j)
            mean[j] += vector[j];
    }
    const double scale = 1.0 / static_cast<double>(vectors.size());
    for (double& value : mean)
        value *= scale;
    return {mean};
}

std::vector<int> assignToCentroids(const std::vector<std::vector<double>>& vectors,
                                   const std::vector<std::vector<double>>& centroids)
{
    if (vectors.empty())
        return {};
    if (centroids.empty())
        return std::vector<int>(vectors.size(), 0);
    std::vector<std::vector<double>> units;
    for (const auto& centroid : centroids)
        units.push_back(unitLength(centroid));
    std::vector<int> assignments;
    assignments.reserve(vectors.size());
    for (const auto& vector : vectors) {
        const std::vector<double> unit = unitLength(vector);
        double best = -std::numeric_limits<double>::infinity();
        int bestIndex = 0;
        for (std::size_t c = 0; c < units.size(); ++c) {
            double similarity = 0;
            // Lengths that differ score 0 rather than reading past the shorter vector.
            if (!unit.empty() && unit.size() == units[c].size()) {
                for (std::size_t j = 0; j < unit.size(); ++j)
                    similarity += unit[j] * units[c][j];
            }
            // The strict comparison keeps the first of equal scores. {3, 4} scaled to {0.6, 0.8}
            // scores 0.6 against {1, 0} and 0.8 against {0, 1}, so index 1 wins. A NaN score is
            // not greater than anything, so index 0 remains if all scores are NaN.
            if (similarity > best) {
                best = similarity;
                bestIndex = static_cast<int>(c);
            }
        }
        assignments.push_back(bestIndex);
    }
    return assignments;
}

std::vector<std::vector<int>> buildClusterAssignments(const SegmentationOutput& segmentation,
                                                      const std::vector<TimedEmbedding>& embeddings,
                                                      const std::vector<int>& assignments, int centroidCount)
{
    // Negative counts are raised to 0 before the cast, which would otherwise turn them into huge
    // sizes.
    std::vector<std::vector<int>> table(static_cast<std::size_t>(std::max(segmentation.numChunks, 0)),
                                        std::vector<int>(static_cast<std::size_t>(std::max(segmentation.numSpeakers, 0)), -2));
    const std::size_t count = std::min(embeddings.size(), assignments.size());
    for (std::size_t i = 0; i < count; ++i) {
        const TimedEmbedding& embedding = embeddings[i];
        const int assignment = assignments[i];
        if (embedding.chunkIndex < 0 || static_cast<std::size_t>(embedding.chunkIndex) >= table.size())
            continue;
        auto& row = table[static_cast<std::size_t>(embedding.chunkIndex)];
        if (embedding.speakerIndex < 0 || static_cast<std::size_t>(embedding.speakerIndex) >= row.size())
            continue;
        // Skipped entries keep -2. When two embeddings share a chunk and speaker, the later one
        // overwrites the earlier.
        if (assignment < 0 || assignment >= centroidCount)
            continue;
        row[static_cast<std::size_t>(embedding.speakerIndex)] = assignment;
    }
    return table;
}

}
