// Peak resident memory of `marlowave-diarize speakers DB revoke --all` on a saved database of about
// MEGABYTES (speakers each with a full history of random prints), divided by the file's size and by the
// floor: the prints held once as 4-byte floats. Each tool given runs three times, the tools alternating,
// every run on a fresh copy of the same file; with two tools the second's median is also divided by the
// first's, and the files they saved are compared byte for byte.
//   speaker_database_memory_bench [MEGABYTES] [TOOL...]   (300 and the tool built beside it by default)
#include "ChildRun.h"

#include "marlowave/online/SpeakerDatabaseFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t printsPerSpeaker = Speaker::maxRawEmbeddings + 1;
// A speaker with a full history takes about 420 KB as saved.
constexpr double savedBytesPerSpeaker = 420e3;

std::string segmentId(std::size_t speaker, std::size_t entry)
{
    char text[64];
    std::snprintf(text, sizeof text, "%08zX-0000-4000-8000-%012zX", speaker, entry);
    return text;
}

// Saved by a child process, so that this one stays small: a spawned tool's peak starts from ours.
bool saveDatabase(const fs::path& path, std::size_t speakers)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::mt19937 random(300);
        std::normal_distribution<float> normal;
        const auto print = [&] {
            std::vector<float> values(SpeakerManager::embeddingSize);
            for (float& value : values)
                value = normal(random);
            return values;
        };
        SpeakerManager database;
        const auto now = std::chrono::system_clock::now();
        for (std::size_t i = 0; i < speakers; ++i) {
            std::vector<RawEmbedding> history;
            for (std::size_t entry = 0; entry < Speaker::maxRawEmbeddings; ++entry)
                history.emplace_back(segmentId(i, entry), print(), now);
            database.upsertSpeaker(std::to_string(i + 1), print(), 60.0f, std::move(history), 50, std::nullopt,
                                   std::nullopt, i % 2 == 0);
        }
        const Status failed = SpeakerDatabaseFile::save(path.string(), database);
        if (failed)
            std::fprintf(stderr, "%s\n", failed->message.c_str());
        std::_Exit(failed ? 1 : 0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double mebibytes(double bytes)
{
    return bytes / (1 << 20);
}

long median(std::vector<long> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

int main(int argc, char** argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 300;
    std::vector<std::string> tools(argv + std::min(argc, 2), argv + argc);
    if (tools.empty())
        tools.push_back(MARLOWAVE_DIARIZE);
    const fs::path folder = fs::temp_directory_path() / ("speaker-database-memory-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path original = folder / "original.json";
    const std::size_t speakers = std::max<std::size_t>(1, std::size_t(megabytes * 1e6 / savedBytesPerSpeaker));
    if (!saveDatabase(original, speakers)) {
        fs::remove_all(folder);
        return 1;
    }
    const double fileBytes = double(fs::file_size(original));
    const double floorBytes = double(speakers * printsPerSpeaker * SpeakerManager::embeddingSize * sizeof(float));
    std::printf("database: %zu speakers, each with a history of %zu prints, half of them permanent; %.1f MiB as saved\n",
                speakers, Speaker::maxRawEmbeddings, mebibytes(fileBytes));
    std::printf("floor: the prints held once as 4-byte floats, %.1f MiB (%.3f of the file's size)\n",
                mebibytes(floorBytes), floorBytes / fileBytes);

    const fs::path empty = folder / "empty.json";
    std::vector<std::vector<long>> peaks(tools.size());
    for (std::size_t t = 0; t < tools.size(); ++t) {
        std::ofstream(empty) << "[]";
        const ChildRun idle = runChild({tools[t], "speakers", empty.string(), "revoke", "--all"});
        std::printf("tool %zu: %s; %.1f MiB peak on an empty database\n", t + 1, tools[t].c_str(),
                    idle.peakKilobytes / 1024.0);
    }
    for (int run = 0; run < 3; ++run)
        for (std::size_t t = 0; t < tools.size(); ++t) {
            const fs::path copy = folder / ("saved-by-" + std::to_string(t + 1) + ".json");
            fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
            const ChildRun done = runChild({tools[t], "speakers", copy.string(), "revoke", "--all"});
            if (!done.ok) {
                fs::remove_all(folder);
                return 1;
            }
            peaks[t].push_back(done.peakKilobytes);
            std::printf("run %d, tool %zu: peak %.1f MiB in %.2f s\n", run + 1, t + 1, done.peakKilobytes / 1024.0,
                        done.seconds);
        }
    for (std::size_t t = 0; t < tools.size(); ++t) {
        const double peakBytes = double(median(peaks[t])) * 1024;
        std::printf("tool %zu: median peak %.1f MiB = %.3f x the file's size = %.2f x the floor\n", t + 1,
                    mebibytes(peakBytes), peakBytes / fileBytes, peakBytes / floorBytes);
    }
    if (tools.size() == 2) {
        std::printf("tool 2's median peak divided by tool 1's: %.3f\n", double(median(peaks[1])) / double(median(peaks[0])));
        const ChildRun same = runChild({"cmp", "-s", (folder / "saved-by-1.json").string(), (folder / "saved-by-2.json").string()});
        std::printf("the files the two tools saved: %s\n", same.ok ? "the same bytes" : "differ");
    }
    fs::remove_all(folder);
    return 0;
}
