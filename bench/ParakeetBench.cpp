// mlrt's Parakeet families against whisper.cpp's own Parakeet code on the same generated model of the
// published v3 sizes (d = 1024, 8 heads, 24 layers unless told fewer, 8192 tokens, f16), the same 15 s of
// audio and the same thread count, in paired, alternating runs of the whole transcription:
//   - mel: our preprocessor against whisper.cpp's log-mel spectrogram;
//   - encoder: ours against whisper.cpp's encoder;
//   - decoder and joint steps: the mean of one step each during the greedy search, ours against the
//     times whisper.cpp counts for its own steps (which build their graphs anew each time);
//   - mlrt's overhead per decoder step: our step against whisper.cpp's compute of the same graph alone;
//   - end to end per second of audio: all of ours against parakeet_full.
// Usage: parakeet_bench [threads] [pairs] [encoder layers]   (defaults 4, 5, 24)
#include "PairedTimer.h"
#include "ParakeetModelSet.h"
#include "ParakeetReference.h"
#include "ParakeetTestFile.h"
#include "TempFolder.h"

#include "mlrt/parakeet/ParakeetConverter.h"

#include <cstdio>
#include <cstdlib>

using namespace mlrt;
using namespace PairedTimer;

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
    const int layers = argc > 3 ? std::atoi(argv[3]) : 24;

    TempFolder folder;
    ParakeetTestFile file;
    file.parameters = ParakeetHyperParameters{};
    file.parameters.audioLayers = layers;
    file.weightType = GGML_TYPE_F16;
    const std::string path = folder.file("parakeet-v3-sized.bin");
    std::printf("writing a %d-layer f16 model...\n", layers);
    if (!file.write(path) || !ParakeetConverter::convert(path, folder.file("converted"))) {
        std::fprintf(stderr, "the benchmark model could not be made\n");
        return 1;
    }
    std::string problem;
    std::optional<ParakeetModelSet> ours = ParakeetModelSet::load(folder.file("converted"), threads, problem);
    std::unique_ptr<ParakeetReference> theirs = ParakeetReference::open(path, threads);
    if (!ours || !theirs) {
        std::fprintf(stderr, "the models did not load: %s\n", problem.c_str());
        return 1;
    }

    const size_t samples = 240000;
    const std::vector<float> audio = speechLike(samples, 3);
    const ParakeetModelSet::Search search{file.parameters.vocabularySize, file.parameters.maxSymbols, file.durations};
    ours->greedy(audio, samples, search);
    theirs->transcribe(audio);

    Pairs mel, encoder, decoderStep, jointStep, overhead, total;
    size_t tokens = 0;
    for (int i = 0; i < pairs; ++i) {
        ParakeetModelSet::Timings a;
        double oursTotal = 0, theirsTotal = 0;
        alternate(
            i, [&] { oursTotal = seconds([&] { tokens = ours->greedy(audio, samples, search, &a).size(); }); },
            [&] { theirsTotal = seconds([&] { theirs->transcribe(audio); }); });
        const ParakeetReference::Timings b = theirs->timings();
        mel.add(a.preprocessor, b.mel * 1e-6);
        encoder.add(a.encoder, b.encoder * 1e-6);
        decoderStep.add(a.decoder / a.decoderSteps, b.decoder * 1e-6 / b.decoderSteps);
        jointStep.add(a.joint / a.jointSteps, b.joint * 1e-6 / b.jointSteps);
        overhead.add(a.decoder / a.decoderSteps, b.decoderCompute * 1e-6 / b.decoderSteps);
        total.add(oursTotal / 15.0, theirsTotal / 15.0);
    }
    std::printf("threads %d, %d pairs, %d layers, %zu tokens over 15 s\n", threads, pairs, layers, tokens);
    mel.print("mel (15 s)");
    encoder.print("encoder (15 s)");
    decoderStep.print("decoder step");
    jointStep.print("joint step");
    overhead.print("decoder step vs compute alone");
    std::printf("  mlrt overhead per decoder step: %.1f us\n", (median(overhead.ours) - median(overhead.theirs)) * 1e6);
    total.print("end to end per second of audio");
    return 0;
}
