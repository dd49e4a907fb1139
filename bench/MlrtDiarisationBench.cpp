// Diarisation models on mlrt against onnxruntime running ONNX exports of the same random networks, per
// 10 s window, paired and alternating, both on the same thread count. Also the filter-bank time alone.
//
//   npm install --ignore-scripts --prefix <dir> onnxruntime-node
//   NODE_PATH=<dir>/node_modules mlrt_diarisation_bench [threads] [pairs]
//
// ggml's OpenMP workers spin briefly at every graph node's barrier (mlrt's WorkerWaitPolicy) unless
// OMP_WAIT_POLICY or GOMP_SPINCOUNT says otherwise; the header says which it was.
#include "DiarisationNetworks.h"
#include "LinePeer.h"
#include "PairedTimer.h"

#include "mlrt/Model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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
    const auto repository = exportDiarisationNetworks(SCRIVORA_SOURCE_DIR "/bench/diarisation_onnx_export.py", folder);
    if (!repository)
        return 1;
    const mlrt::Model segmentation = load(*repository + "/pyannote_segmentation.mlmodelc", threads);
    const mlrt::Model embedding = load(*repository + "/speaker-diarization-offline/Embedding.mlmodelc", threads);
    const mlrt::Model fbank = load(*repository + "/speaker-diarization-offline/FBank.mlmodelc", threads);
    const mlrt::DictionaryFeatureProvider audio({{"audio", mlrt::FeatureValue(filled({1, 1, 160000}, 0.05f))}});
    // The embedding keeps the trunk output of the last features it saw, so single runs alternate two
    // feature sets to run the whole network every time; a window's speakers share one set, and windows
    // alternate too.
    auto embeddingInputs = [](float step, float speaker) {
        mlrt::MultiArray weights = filled({1, 589}, 0.0f);
        std::fill_n(static_cast<float*>(weights.data()), 589, 1.0f);
        std::fill_n(static_cast<float*>(weights.data()), int(speaker * 196), 0.0f);
        return mlrt::DictionaryFeatureProvider({{"fbank_features", mlrt::FeatureValue(filled({1, 998, 80}, step))},
                                                {"weights", mlrt::FeatureValue(weights)}});
    };
    const mlrt::DictionaryFeatureProvider features[] = {embeddingInputs(0.37f, 0), embeddingInputs(0.41f, 0)};
    const mlrt::DictionaryFeatureProvider speakers[2][3] = {
        {embeddingInputs(0.37f, 0), embeddingInputs(0.37f, 1), embeddingInputs(0.37f, 2)},
        {embeddingInputs(0.41f, 0), embeddingInputs(0.41f, 1), embeddingInputs(0.41f, 2)}};

    LinePeer peer({"node", SCRIVORA_SOURCE_DIR "/bench/ort_peer.js", (folder / "segmentation.onnx").string(),
                   (folder / "embedding.onnx").string(), std::to_string(threads)});
    if (peer.ask("") != "ready") {
        std::fprintf(stderr, "onnxruntime-node did not start (is NODE_PATH set?)\n");
        return 1;
    }
    const char* waitPolicy = std::getenv("OMP_WAIT_POLICY");
    const char* spinCount = std::getenv("GOMP_SPINCOUNT");
    std::printf("threads %d, pairs %d, OMP_WAIT_POLICY %s, GOMP_SPINCOUNT %s, per 10 s window\n", threads, pairs,
                waitPolicy ? waitPolicy : "unset", spinCount ? spinCount : "unset");
    // ours(i) is repetition i on mlrt; the peer runs its network `runs` times.
    auto compare = [&](const char* label, const char* kind, int runs, const std::function<void(int)>& ours) {
        ours(0);
        peer.ask(kind);
        PairedTimer::Pairs measured;
        for (int i = 0; i < pairs; ++i) {
            double mine = 0, theirs = 0;
            PairedTimer::alternate(
                i, [&] { mine = PairedTimer::seconds([&] { ours(i + 1); }); },
                [&] {
                    for (int run = 0; run < runs; ++run)
                        theirs += std::atof(peer.ask(kind).c_str()) / 1e3;
                });
            measured.add(mine, theirs);
        }
        std::printf("%-22s mlrt %8.2f ms  onnxruntime %8.2f ms  median ratio %.3f\n", label,
                    PairedTimer::median(measured.ours) * 1e3, PairedTimer::median(measured.theirs) * 1e3,
                    PairedTimer::median(measured.ratios));
    };
    compare("segmentation", "seg", 1, [&](int) { segmentation.predict(audio); });
    compare("embedding", "emb", 1, [&](int i) { embedding.predict(features[i % 2]); });
    compare("embedding, 3 speakers", "emb", 3, [&](int i) {
        for (const auto& speaker : speakers[i % 2])
            embedding.predict(speaker);
    });
    peer.ask("quit");
    std::vector<double> fbankTimes;
    for (int i = 0; i < 5 * pairs; ++i)
        fbankTimes.push_back(PairedTimer::seconds([&] { fbank.predict(audio); }));
    std::printf("%-14s mlrt %8.2f ms\n", "fbank", PairedTimer::median(fbankTimes) * 1e3);
    fs::remove_all(folder);
    return 0;
}
