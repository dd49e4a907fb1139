// Clustering of one hour's speaker embeddings (agglomerative warm start, then VBx) against
// scikit-learn's agglomerative clustering of the same vectors, and scipy's centroid linkage for
// reference, in paired, alternating repetitions. The peer reports its own clustering time, so
// Python's start-up and imports are not counted against it.
#include "PairedTimer.h"
#include "marlowave/offline/AHCClustering.h"
#include "marlowave/offline/OfflineDiarizerConfig.h"
#include "marlowave/offline/VBxClustering.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An hour has 3600 / 2 = 1800 window starts, and 1800 x 1.5 gives the 2700.
constexpr int embeddingCount = 2700; // 10 s windows every 2 s, 1.5 local speakers each, over an hour
constexpr int dimension = 256;
constexpr int speakers = 12;

// Speakers as random directions; each embedding one of them plus noise, about 0.7 cosine apart.
std::vector<std::vector<double>> clusteredEmbeddings()
{
    // The fixed seed gives the same vectors on every run, so cluster counts and times can be
    // compared between runs.
    std::mt19937 random(2700);
    std::normal_distribution<double> normal;
    std::vector<std::vector<double>> centres(speakers, std::vector<double>(dimension));
    for (auto& centre : centres)
        for (double& value : centre)
            value = normal(random);
    std::uniform_int_distribution<int> pick(0, speakers - 1);
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < embeddingCount; ++i) {
        std::vector<double> row = centres[pick(random)];
        // Centre values have variance 1 and the noise 0.65 squared, about 0.42, so two embeddings
        // of one speaker have an expected cosine near 1 / 1.42 = 0.70. Different speakers' centres
        // are nearly orthogonal in 256 dimensions.
        for (double& value : row)
            value += 0.65 * normal(random);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The file is a row count and a column count, both stored as doubles, then the rows back to back
// in the machine's byte order. There must be at least one row, because the column count comes from
// the first, and all rows must be equally long.
void writeRows(const std::string& path, const std::vector<std::vector<double>>& rows)
{
    std::ofstream out(path, std::ios::binary);
    const double header[2] = {static_cast<double>(rows.size()), static_cast<double>(rows.front().size())};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    for (const auto& row : rows)
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * sizeof(double)));
    // A stream stays in its failed state, so one test after the loop also catches a failed open or
    // an earlier failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Runs the peer and returns the seconds it reports; the cluster count goes to `clusters`.
double peerSeconds(const std::string& script, const std::string& data, const char* mode, double cut, int& clusters)
{
    // std::to_string keeps six decimals, so the peer gets the cut rounded to that.
    const std::string command = "/usr/bin/python3 " + script + " " + data + " " + mode + " " + std::to_string(cut);
    // Owning the pipe this way calls pclose on both the return and the throw, and pclose waits for
    // the Python process to end.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    double seconds = 0;
    // Both numbers must parse; a script that dies early prints neither and ends up here.
    if (!pipe || std::fscanf(pipe.get(), "%lf %d", &seconds, &clusters) != 2)
        throw std::runtime_error("the peer did not answer: " + command);
    return seconds;
}

}

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? std::stoi(argv[1]) : 5;
    const auto rows = clusteredEmbeddings();
    const std::string data = (std::filesystem::temp_directory_path() / "offline-clustering-bench.f64").string();
    writeRows(data, rows);
    const std::string script = SCRIVORA_BENCH_SOURCE_DIR "/clustering_peer.py";

    const marlowave::OfflineDiarizerConfig config;
    // For unit vectors the squared Euclidean distance is 2 - 2 x cosine, so this turns the cosine
    // threshold into the distance at which the peers cut. A threshold of 0.5 would give a cut of
    // 1.0. Our own clustering is passed the threshold itself.
    const double cut = std::sqrt(2.0 - 2.0 * config.clustering.threshold);
    std::vector<std::vector<double>> features;
    // VBx works on the first 128 of the 256 values. The vector of ones given to its constructor
    // has to have the same length.
    for (const auto& row : rows)
        features.emplace_back(row.begin(), row.begin() + 128);
    const marlowave::AHCClustering ahc;
    const marlowave::VBxClustering vbx(config, std::vector<double>(128, 1.0));

    std::printf("%d embeddings of %d values, %d speakers, %d pairs\n", embeddingCount, dimension, speakers, pairs);
    PairedTimer::Pairs learn, centroid;
    int ourClusters = 0, vbxClusters = 0, learnClusters = 0, centroidClusters = 0;
    PairedTimer::Pairs ahcOnly;
    for (int i = 0; i < pairs; ++i) {
        double ours = 0, ahcSeconds = 0, theirs = 0, scipySeconds = 0;
        // This overwrites the times and counts declared outside it. The agglomerative time is
        // taken inside the total, so ours covers both stages and ahcSeconds only the first.
        auto runOurs = [&] {
            ours = PairedTimer::seconds([&] {
                std::vector<int> labels;
                ahcSeconds = PairedTimer::seconds([&] { labels = ahc.cluster(rows, config.clustering.threshold); });
                // Labels count from 0, so the largest plus one is the number of clusters.
                ourClusters = 1 + *std::max_element(labels.begin(), labels.end());
                vbxClusters = vbx.cluster(features, labels).numClusters;
            });
        };
        PairedTimer::alternate(i, runOurs, [&] { theirs = peerSeconds(script, data, "sklearn", cut, learnClusters); });
        // This has to be recorded before the next comparison, which runs our side again and
        // replaces ours.
        learn.add(ours, theirs);
        // With i + 1 the order is the opposite of the scikit-learn comparison in the same round,
        // so neither side always goes first.
        PairedTimer::alternate(i + 1, [&] { runOurs(); }, [&] { scipySeconds = peerSeconds(script, data, "scipy", cut, centroidClusters); });
        centroid.add(ours, scipySeconds);
        // Both times come from the scipy comparison just made, so this pair needs no further run.
        ahcOnly.add(ahcSeconds, scipySeconds);
    }
    // The counts are those of the last repetition.
    std::printf("clusters: ours %d (agglomerative) -> %d (VBx), scikit-learn %d, scipy centroid %d\n", ourClusters, vbxClusters,
                learnClusters, centroidClusters);
    std::printf("ours (agglomerative + VBx) %8.1f ms   scikit-learn agglomerative %8.1f ms   median ratio %.3f (goal <= 1.0)\n",
                PairedTimer::median(learn.ours) * 1e3, PairedTimer::median(learn.theirs) * 1e3, PairedTimer::median(learn.ratios));
    std::printf("ours (agglomerative + VBx) %8.1f ms   scipy centroid linkage     %8.1f ms   median ratio %.3f\n",
                PairedTimer::median(centroid.ours) * 1e3, PairedTimer::median(centroid.theirs) * 1e3,
                PairedTimer::median(centroid.ratios));
    std::printf("ours (agglomerative only)  %8.1f ms   scipy centroid linkage     %8.1f ms   median ratio %.3f\n",
                PairedTimer::median(ahcOnly.ours) * 1e3, PairedTimer::median(ahcOnly.theirs) * 1e3,
                PairedTimer::median(ahcOnly.ratios));
    std::filesystem::remove(data);
    return 0;
}
