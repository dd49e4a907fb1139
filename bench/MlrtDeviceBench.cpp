// mlrt's engines on the graphics device the settings allow against the processor, on the same generated
// models, input and thread count, in paired, alternating runs (the median of the per-run ratios, device
// time over processor time):
//   - whisper: a base-sized model (d = 512, 8 heads, 6 + 6 layers, f16): the mel, one encoder window and
//     16 greedy decoder steps;
//   - parakeet: a model of the published v3 widths (d = 1024, 8192 tokens, f16) with 4 encoder layers:
//     preprocessor, encoder and the greedy token-and-duration search over 10 s of audio.
// Before the pairs it prints what the device costs once: loading (which uploads the weights) against
// loading for the processor, and the first run (which compiles the device's shaders) against the next.
// A ratio is printed only for equal work: every device run's tokens must be the processor's, and the device
// must still hold the models after the last run (a device that fails mid-run hands its work to the
// processor for good). Otherwise the device row is void and says why.
// Where no card exists, SCRIVORA_VULKAN_DEVICE=llvmpipe times Mesa's software device, which computes on
// the processor and says nothing about a card's speed.
// Usage: mlrt_device_bench [threads] [pairs]   (defaults 4, 5)
#include "BaseSizedModel.h"
#include "PairedTimer.h"
#include "ParakeetModelSet.h"
#include "PublishedSizeParakeet.h"
#include "TempFolder.h"

#include "mlrt/Model.h"
#include "mlrt/whisper/DecoderState.h"
#include "mlrt/whisper/WhisperTokens.h"

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace mlrt;
using namespace PairedTimer;

namespace {

// One engine's work on one side, made by loading its models: the tokens it found, and where its models
// run now ("the processor (why)" once a device failed).
struct Work {
    std::function<std::vector<int>()> run;
    std::function<std::string()> where;
};
using Loader = std::function<std::optional<Work>(ComputeUnits)>;

bool onProcessor(const std::string& where)
{
    return where.rfind("the processor", 0) == 0;
}

// The first place where a run's tokens leave the processor's first run's, or nothing when they agree.
std::optional<std::string> difference(const char* side, const std::vector<int>& found, const std::vector<int>& expected)
{
    for (size_t i = 0; i < std::max(found.size(), expected.size()); ++i)
        if (i >= found.size() || i >= expected.size() || found[i] != expected[i])
            return "value " + std::to_string(i) + ": " + (i < found.size() ? std::to_string(found[i]) : "none") + " on the "
                + side + ", " + (i < expected.size() ? std::to_string(expected[i]) : "none")
                + " in the processor's first run";
    return std::nullopt;
}

void bench(const char* engine, const Loader& load, int pairs)
{
    std::optional<Work> processor, device;
    const double processorLoad = seconds([&] { processor = load(ComputeUnits::cpuOnly); });
    const double deviceLoad = seconds([&] { device = load(ComputeUnits::cpuAndGPU); });
    if (!processor || !device) {
        std::fprintf(stderr, "%s: the models did not load\n", engine);
        return;
    }
    if (const std::string where = device->where(); onProcessor(where)) {
        std::printf("%-10s device row void: the settings allowed a device, yet the models run on %s\n", engine,
                    where.c_str());
        return;
    }
    const double first = seconds([&] { device->run(); });
    const double second = seconds([&] { device->run(); });
    const std::vector<int> expected = processor->run();
    std::printf("%-10s load: device %.1f ms, processor %.1f ms; device's first run %.1f ms, second %.1f ms\n", engine,
                deviceLoad * 1e3, processorLoad * 1e3, first * 1e3, second * 1e3);
    Pairs timed;
    std::optional<std::string> differs;
    for (int i = 0; i < pairs; ++i) {
        double d = 0, p = 0;
        std::vector<int> onDevice, onCpu;
        alternate(i, [&] { d = seconds([&] { onDevice = device->run(); }); },
                  [&] { p = seconds([&] { onCpu = processor->run(); }); });
        timed.add(d, p);
        if (!differs)
            differs = difference("device", onDevice, expected);
        if (!differs)
            differs = difference("processor", onCpu, expected);
    }
    if (const std::string where = device->where(); onProcessor(where))
        std::printf("%-10s device row void: the device failed mid-run and its work ran on %s\n", engine, where.c_str());
    else if (differs)
        std::printf("%-10s device row void: the two sides' outputs differ (%s)\n", engine, differs->c_str());
    else
        std::printf("%-10s device %9.2f ms  processor %9.2f ms  device / processor %.3f (median of per-pair ratios; "
                    "the same %zu values on both)\n",
                    engine, median(timed.ours) * 1e3, median(timed.theirs) * 1e3, median(timed.ratios), expected.size());
}

std::optional<Work> whisperWork(const std::string& folder, int threads, ComputeUnits units)
{
    const auto one = [&](const char* name) -> std::optional<Model> {
        mlrt::Result<Model> model = Model::load(folder + "/" + name + ".mlmodelc", ModelConfiguration{units, threads});
        if (!model) {
            std::fprintf(stderr, "%s\n", model.error().message.c_str());
            return std::nullopt;
        }
        return model.value();
    };
    std::optional<Model> mel = one("MelSpectrogram"), encoder = one("AudioEncoder"), decoder = one("TextDecoder");
    if (!mel || !encoder || !decoder)
        return std::nullopt;
    std::printf("whisper    %s runs on %s\n", computeUnitsDescription(units).data(), encoder->device().c_str());
    const auto where = [models = std::vector<Model>{*mel, *encoder, *decoder}] {
        for (const Model& model : models)
            if (onProcessor(model.device()))
                return model.device();
        return models[1].device();
    };
    MultiArray audio = MultiArray::make({480000}, ElementType::float32).value();
    for (int64_t i = 0; i < audio.count(); ++i)
        audio.setValue(i, 0.3 * std::sin(2 * M_PI * (220.0 + 0.002 * double(i)) * double(i) / 16000.0));
    const auto run = [=] {
        std::vector<int> tokens;
        const MultiArray features =
            *mel->predict(DictionaryFeatureProvider({{"audio", FeatureValue(audio)}})).value().multiArray("melspectrogram_features");
        const MultiArray embeds = *encoder->predict(DictionaryFeatureProvider({{"melspectrogram_features", FeatureValue(features)}}))
                                       .value()
                                       .multiArray("encoder_output_embeds");
        DecoderState state = DecoderState::make(decoder->modelDescription()).value();
        int32_t token = WhisperTokens::forVocabulary(51865).startOfTranscript;
        for (int32_t position = 0; position < 16; ++position) {
            const DictionaryFeatureProvider out = decoder->predict(*state.inputs(token, position, embeds)).value();
            state.store(out, position);
            const MultiArray logits = *out.multiArray("logits");
            int64_t best = 0;
            for (int64_t v = 1; v < logits.count(); ++v)
                best = logits.value(v) > logits.value(best) ? v : best;
            token = int32_t(best);
            tokens.push_back(token);
        }
        return tokens;
    };
    return Work{run, where};
}

std::optional<Work> parakeetWork(const std::string& folder, int threads, ComputeUnits units)
{
    std::string problem;
    std::optional<ParakeetModelSet> models = ParakeetModelSet::load(folder, threads, problem, units);
    if (!models) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return std::nullopt;
    }
    std::printf("parakeet   %s runs on %s\n", computeUnitsDescription(units).data(), models->encoder->device().c_str());
    const ParakeetHyperParameters parameters{};
    const ParakeetModelSet::Search search{parameters.vocabularySize, parameters.maxSymbols, {0, 1, 2, 3, 4}};
    const std::vector<float> audio = speechLike(160000, 3);
    auto shared = std::make_shared<ParakeetModelSet>(std::move(*models));
    const auto run = [shared, search, audio] {
        std::vector<int> found;
        for (const ParakeetReference::Token& token : shared->greedy(audio, audio.size(), search)) {
            found.push_back(token.id);
            found.push_back(token.frame);
        }
        return found;
    };
    const auto where = [shared] {
        for (const std::optional<Model>* model : {&shared->preprocessor, &shared->encoder, &shared->decoder, &shared->joint})
            if (*model && onProcessor((*model)->device()))
                return (*model)->device();
        return shared->encoder->device();
    };
    return Work{run, where};
}

}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::printf("threads %d, %d pairs\n", threads, pairs);

    QTemporaryDir whisperFolder;
    const std::string converted = whisperFolder.filePath(QStringLiteral("converted")).toStdString();
    if (const std::string problem = writeBaseSizedModel(whisperFolder.filePath(QStringLiteral("base.ggml")).toStdString(), converted, threads);
        !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    bench("whisper", [&](ComputeUnits units) { return whisperWork(converted, threads, units); }, pairs);

    TempFolder parakeetFolder;
    if (!writePublishedSizeParakeet(parakeetFolder.file("parakeet.bin"), parakeetFolder.file("converted"), 4))
        return 1;
    bench("parakeet", [&](ComputeUnits units) { return parakeetWork(parakeetFolder.file("converted"), threads, units); }, pairs);
    return 0;
}
