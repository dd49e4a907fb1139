#pragma once

#include <optional>
#include <string>
#include <vector>

// One job for each engine that computes on ggml, on the model and audio its own benchmark uses (cut short so
// a run takes a few seconds): prepared once into a folder, then run on its own in a fresh process.
namespace ContentionJobs {

// The fair share's own job: plain arithmetic on the run's thread count, no engine. It comes first.
inline constexpr const char* floorJob = "floor";

std::vector<std::string> names();
// Writes every job's models and audio into the folder; what went wrong, or nothing.
std::optional<std::string> prepare(const std::string& folder);
// A run's seconds and, where the job chooses its own thread counts, the counts it chose.
struct Outcome {
    double seconds = 0;
    std::string chosen;
};
// Loads the job's models, then times its work alone; what it took, or nothing after printing what went wrong.
std::optional<Outcome> run(const std::string& name, const std::string& folder, int threads);

}
