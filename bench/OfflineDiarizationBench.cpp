// The whole offline diariser on generated speech: two flite voices taking turns with pauses, random
// models in the published shapes, on the given threads shared by the two stages, and then on one thread.
//
//   offline_diarization_bench [minutes=60] [threads=8]
//
// ggml's OpenMP workers spin briefly at barriers (mlrt's WorkerWaitPolicy) unless GOMP_SPINCOUNT or
// OMP_WAIT_POLICY says otherwise; the header says which it was.
// The processor time of the run is printed too: on a loaded machine the wall time mostly measures the
// other load, while processor time per audio hour still shows what the work costs. The peak resident
// memory is the process's so far, so only the first run's is its own.
#include "RandomDiarizerModels.h"

#include "marlowave/ModelNames.h"
#include "marlowave/offline/OfflineDiarizerManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace marlowave;

namespace {

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// One turn of each voice as 16 kHz samples.
std::vector<float> speech(const fs::path& folder, const char* voice, const char* text)
{
    const fs::path raw = folder / (std::string(voice) + ".raw");
    if (!run("flite -voice " + std::string(voice) + " -t '" + text + "' -o " + (folder / "v.wav").string() + " && sox " +
             (folder / "v.wav").string() + " -r 16000 -c 1 -t f32 -e floating-point " + raw.string())) {
        std::fprintf(stderr, "flite or sox failed\n");
        std::exit(1);
    }
    std::FILE* file = std::fopen(raw.c_str(), "rb");
    std::vector<float> samples(fs::file_size(raw) / sizeof(float));
    if (!file || std::fread(samples.data(), sizeof(float), samples.size(), file) != samples.size())
        std::exit(1);
    std::fclose(file);
    return samples;
}

std::vector<float> recording(const fs::path& folder, double minutes)
{
    const std::vector<float> first = speech(folder, "kal", "The first speaker talks about the weather and the trains today.");
    const std::vector<float> second = speech(folder, "slt", "The second speaker answers with a longer line about the evening.");
    const std::vector<float> pause(16000, 0.0f);
    std::vector<float> samples;
    const auto wanted = static_cast<std::size_t>(minutes * 60 * 16000);
    for (bool turn = false; samples.size() < wanted; turn = !turn) {
        const auto& voice = turn ? second : first;
        samples.insert(samples.end(), voice.begin(), voice.end());
        samples.insert(samples.end(), pause.begin(), pause.end());
    }
    samples.resize(wanted);
    return samples;
}

OfflineDiarizerModels load(const fs::path& modelsFolder, int threads)
{
    using Names = ModelNames::OfflineDiarizer;
    const fs::path offline = modelsFolder / "speaker-diarization-coreml";
    const auto model = [&](const std::string& name, mlrt::ComputeUnits units, int modelThreads) {
        auto loaded = mlrt::Model::load((offline / name).string(), {units, modelThreads});
        if (!loaded) {
            std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
            std::exit(1);
        }
        return loaded.value();
    };
    auto psi = OfflineDiarizerModels::loadPLDAPsi(modelsFolder.string());
    if (!psi)
        std::exit(1);
    // The two stages run side by side and share the threads: segmentation needs about an eighth of the work.
    const int segmentationThreads = std::max(1, threads / 8);
    const int embeddingThreads = std::max(1, threads - segmentationThreads);
    return {model(Names::segmentationPath, mlrt::ComputeUnits::all, segmentationThreads),
            model(Names::fbankPath, mlrt::ComputeUnits::cpuOnly, embeddingThreads),
            model(Names::embeddingPath, mlrt::ComputeUnits::all, embeddingThreads),
            model(Names::pldaRhoPath, mlrt::ComputeUnits::all, embeddingThreads),
            psi.value(), 0.0};
}

void measure(const std::vector<float>& samples, const fs::path& modelsFolder, int threads, double minutes)
{
    OfflineDiarizerManager manager;
    manager.initialize(load(modelsFolder, threads));
    const double processorStart = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto result = manager.process(samples);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double processor = processorSeconds() - processorStart;
    if (!result) {
        std::fprintf(stderr, "%s\n", result.failure().description().c_str());
        std::exit(1);
    }
    const auto& t = result->timings;
    std::printf("%5.1f min audio, %d threads: %8.1f s wall (%.1f s per audio hour), processor %.1f s (%.1f s per audio hour), "
                "segmentation %.1f s, embeddings %.1f s, clustering %.2f s, %zu segments, %zu speakers, peak resident %.0f MB\n",
                minutes, threads, seconds, seconds * 60 / minutes, processor, processor * 60 / minutes, t.segmentationSeconds,
                t.embeddingExtractionSeconds, t.speakerClusteringSeconds, result->segments.size(), result->speakerDatabase.size(),
                peakResidentMegabytes());
    std::fflush(stdout);
}

}

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
    const fs::path folder = fs::temp_directory_path() / ("offline-diarization-bench-" + std::to_string(getpid()));
    fs::create_directories(folder / "models");
    writeRandomDiarizerModels(folder / "models");
    const std::vector<float> samples = recording(folder, minutes);
    const char* waitPolicy = std::getenv("OMP_WAIT_POLICY");
    const char* spinCount = std::getenv("GOMP_SPINCOUNT");
    std::printf("OMP_WAIT_POLICY %s, GOMP_SPINCOUNT %s\n", waitPolicy ? waitPolicy : "unset", spinCount ? spinCount : "unset");
    measure(samples, folder / "models", threads, minutes);
    if (threads != 1)
        measure(samples, folder / "models", 1, minutes);
    fs::remove_all(folder);
    return 0;
}
