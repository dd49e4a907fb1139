#pragma once

#include <vector>

namespace marlowave {

// What the VBx clustering gives; all empty with no clusters for an empty input.
struct VBxOutput {
    std::vector<std::vector<double>> gamma; // [embedding][cluster] responsibilities
    std::vector<double> pi;
    std::vector<std::vector<int>> hardClusters;
    std::vector<std::vector<double>> centroids;
    int numClusters = 0;
    std::vector<double> elbos;
};

}
