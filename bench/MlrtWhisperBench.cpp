// mlrt's Whisper families against whisper.cpp on the same generated base-sized model (d = 512, 8 heads,
// 6 + 6 layers, f16), the same audio and the same thread count, in paired, alternating runs:
//   - one encoder window: mlrt's encoder against whisper_encode (which also projects the cross-attention
//     keys and values; mlrt does that in the first decoder step, so that pair is timed too);
//   - one decoded token at position 8: mlrt's decoder step against whisper_decode of one token;
//   - the decoder step against the memory-bandwidth floor: bytes read per token over the read bandwidth
//     measured here with the same threads.
// Usage: mlrt_whisper_bench [threads] [encoder pairs] [decoder pairs]   (defaults 4, 5, 60)
#include "BaseSizedModel.h"
#include "PairedTimer.h"
#include "TinyWhisperModel.h"

#include "mlrt/CpuBackend.h"
#include "mlrt/Model.h"
#include "mlrt/whisper/DecoderState.h"
#include "mlrt/whisper/WhisperConverter.h"
#include "mlrt/whisper/WhisperTokens.h"

#include <QTemporaryDir>

#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace mlrt;
using namespace PairedTimer;

namespace {

// Read bandwidth with the same thread count: each thread sums its share of a buffer far larger than caches.
double readBandwidth(int threads)
{
    const size_t bytes = size_t(1) << 30;
    std::vector<uint64_t> buffer(bytes / 8, 1);
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        std::vector<uint64_t> sums(static_cast<size_t>(threads));
        uint64_t* const sinks = sums.data();
        const uint64_t* const data = buffer.data();
        const size_t share = buffer.size() / size_t(threads);
        const double took = seconds([&] {
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([sinks, data, share, t] {
                    uint64_t sum = 0;
                    for (size_t i = size_t(t) * share; i < size_t(t + 1) * share; ++i)
                        sum += data[i];
                    sinks[t] = sum;
                });
            for (std::thread& worker : workers)
                worker.join();
        });
        runs.push_back(double(bytes) / took);
    }
    return *std::max_element(runs.begin(), runs.end());
}

std::vector<float> testAudio()
{
    std::vector<float> samples(480000);
    uint32_t state = 7;
    for (size_t i = 0; i < samples.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        samples[i] = float(0.2 * std::sin(0.05 * double(i)) + (double(state >> 8) / double(1 << 24) - 0.5) * 0.05);
    }
    return samples;
}

}

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
    const int encoderPairs = argc > 2 ? std::atoi(argv[2]) : 5;
    const int decoderPairs = argc > 3 ? std::atoi(argv[3]) : 60;
    QTemporaryDir dir;
    const std::string ggml = dir.filePath("base.ggml").toStdString();
    const std::string folder = dir.filePath("converted").toStdString();
    if (const std::string failed = writeBaseSizedModel(ggml, folder, threads); !failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return 1;
    }
    const ModelConfiguration configuration{ComputeUnits::cpuOnly, threads};
    const Model mel = Model::load(folder + "/MelSpectrogram.mlmodelc", configuration).value();
    const Model encoder = Model::load(folder + "/AudioEncoder.mlmodelc", configuration).value();
    const Model decoder = Model::load(folder + "/TextDecoder.mlmodelc", configuration).value();

    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    mlrt::CpuBackend::required(); // whisper.cpp takes ggml's CPU backend from the registry
    whisper_context* context = whisper_init_from_file_with_params(ggml.c_str(), params);
    const std::vector<float> samples = testAudio();
    whisper_pcm_to_mel(context, samples.data(), int(samples.size()), threads);

    MultiArray audio = MultiArray::make({480000}, ElementType::float32).value();
    std::memcpy(audio.data(), samples.data(), samples.size() * sizeof(float));
    const MultiArray features = *mel.predict(DictionaryFeatureProvider({{"audio", FeatureValue(audio)}})).value().multiArray("melspectrogram_features");
    const DictionaryFeatureProvider encoderInputs({{"melspectrogram_features", FeatureValue(features)}});
    MultiArray embeds = *encoder.predict(encoderInputs).value().multiArray("encoder_output_embeds");

    const WhisperTokens tokens = WhisperTokens::forVocabulary(51865);
    const std::vector<int32_t> prompt{tokens.startOfTranscript, tokens.firstLanguage, tokens.transcribe, tokens.noTimestamps,
                                      440, 2068, 7586, 21831};
    std::printf("threads %d, base-sized model (d 512, 6+6 layers, f16), whisper.cpp with flash attention %s\n", threads,
                params.flash_attn ? "on" : "off");

    Pairs encode, encodeWithCross;
    for (int i = 0; i < encoderPairs; ++i) {
        pair(encode, i, [&] { embeds = *encoder.predict(encoderInputs).value().multiArray("encoder_output_embeds"); },
             [&] { whisper_encode(context, 0, threads); });
        // A fresh encoder output makes the decoder project its cross-attention keys and values again.
        DecoderState state = DecoderState::make(decoder.modelDescription()).value();
        pair(encodeWithCross, i,
             [&] {
                 embeds = *encoder.predict(encoderInputs).value().multiArray("encoder_output_embeds");
                 decoder.predict(*state.inputs(prompt[0], 0, embeds));
             },
             [&] {
                 whisper_encode(context, 0, threads);
                 whisper_decode(context, &prompt[0], 1, 0, threads);
             });
    }
    encode.print("encoder window");
    encodeWithCross.print("encoder window + first token");

    DecoderState state = DecoderState::make(decoder.modelDescription()).value();
    for (int32_t p = 0; p < int32_t(prompt.size()); ++p) {
        state.store(decoder.predict(*state.inputs(prompt[size_t(p)], p, embeds)).value(), p);
        whisper_decode(context, &prompt[size_t(p)], 1, p, threads);
    }
    const int32_t position = int32_t(prompt.size());
    const int32_t token = 13;
    auto stepInputs = state.inputs(token, position, embeds);
    Pairs step;
    for (int i = 0; i < decoderPairs; ++i)
        pair(step, i, [&] { decoder.predict(*stepInputs); }, [&] { whisper_decode(context, &token, 1, position, threads); });
    step.print("decoder step (position 8)");

    // Bytes one token reads: every decoder weight but the cross-attention key and value projections
    // (their products are cached), the whole token embedding once for the logits, and the cached
    // cross-attention keys and values.
    const double d = 512, layers = 6, vocabulary = 51865, frames = 1500;
    const double perLayer = (4 * d * d + 2 * d * d + 8 * d * d) * 2;
    const double weightBytes = layers * perLayer + vocabulary * d * 2;
    const double crossBytes = layers * 2 * frames * d * 2;
    const double bandwidth = readBandwidth(threads);
    const double floorWeights = weightBytes / bandwidth;
    const double floorAll = (weightBytes + crossBytes) / bandwidth;
    std::printf("read bandwidth %.1f GB/s; weights %.1f MB, cross-attention cache %.1f MB per token\n", bandwidth / 1e9,
                weightBytes / 1e6, crossBytes / 1e6);
    std::printf("decoder step / floor: %.2f (weights only, floor %.2f ms), %.2f (with the cross cache, floor %.2f ms)\n",
                median(step.ours) / floorWeights, floorWeights * 1e3, median(step.ours) / floorAll, floorAll * 1e3);
    whisper_free(context);
    return 0;
}
