// Downloading a 500 MB model file from a loopback hub: marlowave-fetch against `curl -o` of the same
// address. Paired, alternating runs; reports the median throughput ratio (goal at least 0.9) and the
// tool's peak memory (goal under 64 MB: the file is streamed to disk, never held whole).
#include "BenchRuns.h"
#include "FakeHub.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr long megabytes = 500;
    FakeHub& hub = FakeHub::shared();
    const std::string repo = "Kestrelin/silero-vad-coreml";
    const std::string model = "silero-vad-unified-256ms-v6.0.0.mlmodelc";
    {
        const fs::path weights = fs::path(hub.root()) / repo / model / "weights.bin";
        fs::create_directories(weights.parent_path());
        std::vector<char> block(1 << 20);
        std::mt19937 random(7);
        for (char& c : block)
            c = static_cast<char>(random());
        std::ofstream out(weights, std::ios::binary);
        for (long i = 0; i < megabytes; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const fs::path scratch = fs::path(hub.root()).parent_path() / ("marlowave-download-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    const BenchRuns::Command ours{MARLOWAVE_FETCH, repo, "--root", (scratch / "models").string()};
    const BenchRuns::Command peer{"curl", "-s", "-o", (scratch / "curl.bin").string(),
                                  hub.url() + "/" + repo + "/resolve/main/" + model + "/weights.bin"};
    const auto clean = [&] {
        fs::remove_all(scratch / "models");
        fs::remove(scratch / "curl.bin");
    };
    const auto result = BenchRuns::pairs(ours, peer, pairs, "marlowave-fetch", "curl", clean);
    std::printf("median: marlowave-fetch %.2f s, curl %.2f s, throughput ratio %.3f (goal >= 0.9)\n", result.oursMedian,
                result.peerMedian, 1.0 / result.ratioMedian);
    std::printf("peak memory of marlowave-fetch: %ld MB (goal < 64 MB)\n", result.oursPeakKilobytes / 1024);
    fs::remove_all(scratch);
    return 0;
}
