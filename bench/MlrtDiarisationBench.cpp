// Diarisation models on mlrt against onnxruntime running ONNX exports of the same random networks, per
// 10 s window, paired and alternating, both on the same thread count. Also the filter-bank time alone.
//
//   npm install --ignore-scripts --prefix <dir> onnxruntime-node
//   NODE_PATH=<dir>/node_modules mlrt_diarisation_bench [threads] [pairs]
//
// ggml's OpenMP threads spin at every graph node's barrier unless OMP_WAIT_POLICY=passive (as the tests
// run); on a loaded machine the spinning costs several times the work, so the header says which it was.
#include "LinePeer.h"
#include "PairedTimer.h"

#include "mlrt/Model.h"
#include "mlrt/diarisation/DiarisationConverter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

bool run(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    return posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(child, &status, 0) == child &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

mlrt::MultiArray filled(std::vector<int64_t> shape, float step)
{
    mlrt::MultiArray array = mlrt::MultiArray::make(std::move(shape), mlrt::ElementType::float32).value();
    auto* data = static_cast<float*>(array.data());
    for (int64_t i = 0; i < array.count(); ++i)
        data[i] = 0.3f * std::sin(float(i) * step);
    return array;
}

mlrt::Model load(const std::string& path, int threads)
{
    auto model = mlrt::Model::load(path, mlrt::ModelConfiguration{mlrt::ComputeUnits::cpuOnly, threads});
    if (!model) {
        std::fprintf(stderr, "%s\n", model.error().message.c_str());
        std::exit(1);
    }
    return model.value();
}

}

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 10;
    const fs::path folder = fs::temp_directory_path() / ("mlrt-diarisation-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    if (!run({"/usr/bin/python3", SCRIVORA_SOURCE_DIR "/bench/diarisation_onnx_export.py", folder.string()})) {
        std::fprintf(stderr, "the export script failed\n");
        return 1;
    }
    const std::string repository = (folder / "repository").string();
    for (mlrt::Status done : {mlrt::DiarisationConverter::convertSegmentation((folder / "segmentation.bin").string(), repository),
                              mlrt::DiarisationConverter::convertEmbedding((folder / "embedding.bin").string(), repository)})
        if (!done) {
            std::fprintf(stderr, "%s\n", done.error().message.c_str());
            return 1;
        }
    const mlrt::Model segmentation = load(repository + "/pyannote_segmentation.mlmodelc", threads);
    const mlrt::Model embedding = load(repository + "/speaker-diarization-offline/Embedding.mlmodelc", threads);
    const mlrt::Model fbank = load(repository + "/speaker-diarization-offline/FBank.mlmodelc", threads);
    const mlrt::DictionaryFeatureProvider audio({{"audio", mlrt::FeatureValue(filled({1, 1, 160000}, 0.05f))}});
    mlrt::MultiArray weights = filled({1, 589}, 0.0f);
    std::fill_n(static_cast<float*>(weights.data()), 589, 1.0f);
    const mlrt::DictionaryFeatureProvider features({{"fbank_features", mlrt::FeatureValue(filled({1, 998, 80}, 0.37f))},
                                                    {"weights", mlrt::FeatureValue(weights)}});

    LinePeer peer({"node", SCRIVORA_SOURCE_DIR "/bench/ort_peer.js", (folder / "segmentation.onnx").string(),
                   (folder / "embedding.onnx").string(), std::to_string(threads)});
    if (peer.ask("") != "ready") {
        std::fprintf(stderr, "onnxruntime-node did not start (is NODE_PATH set?)\n");
        return 1;
    }
    const char* waitPolicy = std::getenv("OMP_WAIT_POLICY");
    std::printf("threads %d, pairs %d, OMP_WAIT_POLICY %s, per 10 s window\n", threads, pairs, waitPolicy ? waitPolicy : "unset");
    for (const char* kind : {"seg", "emb"}) {
        const bool seg = std::strcmp(kind, "seg") == 0;
        const mlrt::Model& ours = seg ? segmentation : embedding;
        const mlrt::DictionaryFeatureProvider& inputs = seg ? audio : features;
        ours.predict(inputs);
        peer.ask(kind);
        PairedTimer::Pairs measured;
        for (int i = 0; i < pairs; ++i) {
            double mine = 0, theirs = 0;
            PairedTimer::alternate(
                i, [&] { mine = PairedTimer::seconds([&] { ours.predict(inputs); }); },
                [&] { theirs = std::atof(peer.ask(kind).c_str()) / 1e3; });
            measured.add(mine, theirs);
        }
        std::printf("%-14s mlrt %8.2f ms  onnxruntime %8.2f ms  median ratio %.3f\n", seg ? "segmentation" : "embedding",
                    PairedTimer::median(measured.ours) * 1e3, PairedTimer::median(measured.theirs) * 1e3,
                    PairedTimer::median(measured.ratios));
    }
    peer.ask("quit");
    std::vector<double> fbankTimes;
    for (int i = 0; i < 5 * pairs; ++i)
        fbankTimes.push_back(PairedTimer::seconds([&] { fbank.predict(audio); }));
    std::printf("%-14s mlrt %8.2f ms\n", "fbank", PairedTimer::median(fbankTimes) * 1e3);
    fs::remove_all(folder);
    return 0;
}
