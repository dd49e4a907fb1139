// `speakers DB prune --similar` on a database of 20,000 speakers: the whole command (load, pair search,
// merges, save), run in-process on a saved file, three times; prints each run's seconds and the median.
// Prints are random directions, with every tenth speaker a near copy of the one before, so a tenth merge.
#include "marlowave/online/SpeakerDatabaseFile.h"
#include "marlowave/online/SpeakersCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace marlowave;

namespace {

constexpr int speakerCount = 20000;

void writeDatabase(const std::string& path)
{
    std::mt19937 random(20000);
    std::normal_distribution<float> normal;
    SpeakerManager database;
    std::vector<float> previous;
    for (int i = 0; i < speakerCount; ++i) {
        std::vector<float> print(SpeakerManager::embeddingSize);
        for (std::size_t k = 0; k < print.size(); ++k)
            print[k] = i % 10 == 9 ? previous[k] + 0.05f * normal(random) : normal(random);
        database.upsertSpeaker(std::to_string(i + 1), print, 1.0f);
        previous = print;
    }
    if (Status failed = SpeakerDatabaseFile::save(path, database)) {
        std::fprintf(stderr, "%s\n", failed->message.c_str());
        std::exit(1);
    }
}

}

int main()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("speaker-prune-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string original = (folder / "original.json").string();
    const std::string path = (folder / "speakers.json").string();
    writeDatabase(original);
    std::vector<double> seconds;
    for (int run = 0; run < 3; ++run) {
        std::filesystem::copy_file(original, path, std::filesystem::copy_options::overwrite_existing);
        std::ostringstream out, err;
        const auto start = std::chrono::steady_clock::now();
        const int status = runSpeakersCommand({path, "prune", "--similar"}, out, err);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const std::string output = out.str();
        std::printf("run %d: %.2f s, status %d, %s", run + 1, seconds.back(), status,
                    output.substr(output.rfind('\n', output.size() - 2) + 1).c_str());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("prune --similar over %d speakers: median %.2f s\n", speakerCount, seconds[1]);
    std::filesystem::remove_all(folder);
    return 0;
}
