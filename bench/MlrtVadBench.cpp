// mlrt's Silero VAD family against whisper.cpp's VAD on the same generated v6 weights: one 256 ms chunk
// (eight 512-sample windows) per prediction against whisper_vad_detect_speech_no_reset on the same 4096
// samples, LSTM state carried on both sides, same thread count, paired and alternating.
// Usage: mlrt_vad_bench [threads] [pairs]   (defaults 1, 400)
#include "PairedTimer.h"
#include "SileroVadTestFile.h"
#include "TempFolder.h"

#include "mlrt/CpuBackend.h"
#include "mlrt/DictionaryFeatureProvider.h"
#include "mlrt/Model.h"
#include "mlrt/vad/SileroVadConverter.h"

#include <whisper.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace mlrt;
using namespace PairedTimer;

namespace {

// The shapes passed in are small constants, so the result is unwrapped without looking at its
// error.
MultiArray floats(std::vector<int64_t> shape)
{
    return MultiArray::make(std::move(shape), ElementType::float32).value();
}

}

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 1;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 400;
    // The empty callback drops whisper.cpp's log lines, which would otherwise mix with the
    // timings.
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    TempFolder folder;
    const std::string source = folder.file("silero.bin");
    // Both sides start from this one generated file: whisper.cpp reads it as it is, mlrt reads the
    // converted copy.
    if (!SileroVadTestFile{}.write(source) || !SileroVadConverter::convert(source, folder.file("models"))) {
        std::fprintf(stderr, "Cannot make the model\n");
        return 1;
    }
    ModelConfiguration configuration;
    configuration.threadCount = threads;
    Result<Model> model = Model::load(folder.file("models") + "/silero-vad-unified-256ms-v6.0.0.mlmodelc", configuration);
    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.n_threads = threads;
    params.use_gpu = false;
    mlrt::CpuBackend::required(); // whisper.cpp takes ggml's CPU backend from the registry
    whisper_vad_context* reference = whisper_vad_init_from_file_with_params(source.c_str(), params);
    if (!model || !reference) {
        std::fprintf(stderr, "Cannot load the model\n");
        return 1;
    }

    // 4160 is 64 leading samples plus 8 x 512 = 4096. mlrt takes them all as one input, while
    // whisper.cpp is given the 4096 after the lead.
    std::vector<float> audio(4160);
    // The sine is switched off and on every 900 samples: 0 to 899 are silent, 900 to 1799 sound,
    // and so on.
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.3f * float(std::sin(double(i) * 0.07)) * float((i / 900) % 2);
    MultiArray input = floats({1, 4160});
    std::copy(audio.begin(), audio.end(), static_cast<float*>(input.data()));
    MultiArray hidden = floats({1, 128});
    MultiArray cell = floats({1, 128});
    // Each call feeds the state returned by the previous one, so the inputs have to be built anew
    // every time, and that small cost is part of the timing.
    auto ours = [&] {
        DictionaryFeatureProvider inputs({{"audio_input", FeatureValue(input)}, {"hidden_state", FeatureValue(hidden)},
                                          {"cell_state", FeatureValue(cell)}});
        Result<DictionaryFeatureProvider> outputs = model.value().predict(inputs);
        hidden = *outputs.value().multiArray("new_hidden_state");
        cell = *outputs.value().multiArray("new_cell_state");
    };
    // The no-reset call keeps the LSTM state inside the context, matching the state that ours
    // hands on. Starting 64 samples in lines up the two sides' windows.
    auto theirs = [&] { whisper_vad_detect_speech_no_reset(reference, audio.data() + 64, 4096); };
    // These untimed rounds take first-run costs out of the measurement, and they move both sides'
    // state on by the same 20 chunks.
    for (int i = 0; i < 20; ++i) {
        ours();
        theirs();
    }
    Pairs timings;
    for (int i = 0; i < pairs; ++i)
        pair(timings, i, ours, theirs);
    char label[64];
    std::snprintf(label, sizeof label, "VAD per 256 ms (%d thread%s)", threads, threads == 1 ? "" : "s");
    timings.print(label);
    whisper_vad_free(reference);
    return 0;
}
