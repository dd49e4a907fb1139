#pragma once

#include "SegmentationOutput.h"
#include "TimedEmbedding.h"

#include <map>
#include <vector>

namespace marlowave {

// The glue between clustering and reconstruction: centroids from the clustering, every embedding's
// nearest centroid and the chunk-by-speaker table of centroid indices.
namespace OfflineClusterAssignment {

struct Centroids {
    std::vector<std::vector<double>> vectors;
    std::map<int, int> indexOfLabel;
};

// Positions of embeddings holding only finite values; every position when none does.
std::vector<int> validEmbeddingIndices(const std::vector<TimedEmbedding>& embeddings);
// One centroid per mixture component whose weight is above 1e-7, weighted by responsibilities; the
// warm-start labels' means when VBx gave nothing usable.
Centroids computeCentroids(const std::vector<std::vector<double>>& vectors, const std::vector<std::vector<double>>& gamma,
                           const std::vector<double>& pi, const std::vector<int>& warmStart);
Centroids hardAssignmentCentroids(const std::vector<std::vector<double>>& vectors, const std::vector<int>& labels);
std::vector<std::vector<double>> globalMeanCentroid(const std::vector<std::vector<double>>& vectors);
// The most cosine-similar centroid of each vector; ties go to the lowest index.
std::vector<int> assignToCentroids(const std::vector<std::vector<double>>& vectors,
                                   const std::vector<std::vector<double>>& centroids);
// numChunks × numSpeakers entries of −2, with each embedding's centroid at its chunk and local speaker.
std::vector<std::vector<int>> buildClusterAssignments(const SegmentationOutput& segmentation,
                                                      const std::vector<TimedEmbedding>& embeddings,
                                                      const std::vector<int>& assignments, int centroidCount);

}

}
