// Sottovox's inference core against whisper.cpp on the same generated base-sized model (d = 512, 8 heads,
// 6 + 6 layers, f16, converted for mlrt), the same audio and the same threads, in paired, alternating runs:
//   - one decoded token: the whole token loop (mlrt step, filters, sampler, cache copies) against
//     whisper_decode of one token plus a greedy log-softmax sample of its logits;
//   - the share of filters and sampler in our token step, at V = 51865;
//   - a 60 s flite-spoken file: the window loop (greedy, no fallback, word timestamps) against
//     whisper_full greedy with token timestamps, per window and per decoded token, both token counts shown.
// Usage: sottovox_inference_bench [threads] [token pairs] [file pairs]   (defaults 4, 20, 3)
#include "BaseSizedSpeech.h"
#include "PairedTimer.h"
#include "TinyWhisperModel.h"

#include "sottovox/AudioEncoder.h"
#include "sottovox/AudioProcessor.h"
#include "sottovox/FeatureExtractor.h"
#include "sottovox/GreedyTokenSampler.h"
#include "sottovox/SuppressTokensFilter.h"
#include "sottovox/TranscribeTask.h"
#include "sottovox/WhisperTokenizerWrapper.h"

#include "mlrt/CpuBackend.h"
#include "mlrt/whisper/WhisperConverter.h"

#include <QTemporaryDir>

#include <whisper.h>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace sottovox;
using namespace PairedTimer;

namespace {

constexpr int32_t startOfTranscript = 50258, english = 50259, transcribe = 50359, endOfText = 50257;

TranscribeTask::Components load(const std::string& folder, int threads)
{
    const auto path = [&](const char* name) { return folder + "/" + name + ".mlmodelc"; };
    auto mel = std::make_shared<FeatureExtractor>();
    auto encoder = std::make_shared<AudioEncoder>();
    auto decoder = std::make_shared<TextDecoder>();
    mel->loadCompiledModel(path("MelSpectrogram"), mlrt::ComputeUnits::cpuOnly, false, threads);
    encoder->loadCompiledModel(path("AudioEncoder"), mlrt::ComputeUnits::cpuOnly, false, threads);
    decoder->loadCompiledModel(path("TextDecoder"), mlrt::ComputeUnits::cpuOnly, false, threads);
    decoder->prefillData = std::make_shared<TextDecoderContextPrefill>();
    decoder->prefillData->loadCompiledModel(path("TextDecoderContextPrefill"), mlrt::ComputeUnits::cpuOnly, false, threads);
    auto tokenizer = std::make_shared<WhisperTokenizerWrapper>(BpeTokenizer::load(folder).value(), folder);
    decoder->tokenizer = tokenizer;
    decoder->isModelMultilingual = true;
    return {mel, encoder, decoder, std::make_shared<SegmentSeeker>(), tokenizer};
}

// whisper.cpp's greedy choice from its logits: log-softmax over the vocabulary and the best token.
int32_t sampleGreedy(whisper_context* context)
{
    const float* logits = whisper_get_logits(context);
    const int n = whisper_n_vocab(context);
    float best = -std::numeric_limits<float>::infinity();
    int32_t token = 0;
    for (int i = 0; i < n; ++i)
        if (logits[i] > best) {
            best = logits[i];
            token = i;
        }
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += std::exp(double(logits[i] - best));
    volatile double logProbability = -std::log(sum);
    (void)logProbability;
    return token == endOfText ? 13 : token;
}

int64_t tokenCount(const std::vector<TranscriptionSegment>& segments)
{
    int64_t count = 0;
    for (const TranscriptionSegment& segment : segments)
        count += int64_t(segment.tokens.size());
    return count;
}

}

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
    const int tokenPairs = argc > 2 ? std::atoi(argv[2]) : 20;
    const int filePairs = argc > 3 ? std::atoi(argv[3]) : 3;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    const std::optional<BaseSizedSpeech> files = BaseSizedSpeech::write(dir, threads);
    if (!files)
        return 1;
    const std::string& ggml = files->ggml;
    const std::string& folder = files->folder;
    const QString& wav = files->wav;
    const std::vector<float> samples = AudioProcessor::readAudioSamples(wav.toStdString(), ChannelMode::sumChannels()).value();

    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    mlrt::CpuBackend::required(); // whisper.cpp takes ggml's CPU backend from the registry
    whisper_context* context = whisper_init_from_file_with_params(ggml.c_str(), contextParams);
    std::printf("threads %d, base-sized model (d 512, 6+6 layers, f16), V = 51865, %.1f s of speech\n", threads,
                double(samples.size()) / 16000.0);

    // One decoded token. Both sides start from the same first window after [start, en, transcribe].
    const TranscribeTask::Components components = load(folder, threads);
    TextDecoder& decoder = *components.textDecoder;
    std::vector<float> window(samples.begin(), samples.begin() + 480000);
    auto audio = mlrt::MultiArray::wrap(window.data(), {480000}, mlrt::ElementType::float32).value();
    const mlrt::MultiArray embeds = components.audioEncoder->encodeMelInput(components.featureExtractor->computeLogMel(audio, {}).value(), {}).value();
    whisper_pcm_to_mel(context, window.data(), int(window.size()), threads);
    whisper_encode(context, 0, threads);
    const int steps = 16;
    // The end token is kept out so both sides decode the same number of tokens.
    decoder.logitsFilters = {std::make_shared<SuppressTokensFilter>(std::vector<int64_t>{endOfText})};
    const DecodingOptions tokenOptions{.language = "en", .sampleLength = 3 + steps, .firstTokenLogProbThreshold = std::nullopt};
    DecodingInputs inputs = decoder.makeDecoderInputs({startOfTranscript}).value();
    decoder.fillPromptInputs(inputs, tokenOptions);
    const std::vector<int32_t> prompt{startOfTranscript, english, transcribe};
    Pairs perToken;
    std::vector<double> filterShares;
    int64_t ourSteps = 0;
    for (int i = -1; i < tokenPairs; ++i) {
        double ours = 0, theirs = 0;
        const auto runOurs = [&] {
            inputs.rewindToPrefill(3, 224);
            GreedyTokenSampler sampler(0.0f, endOfText, tokenOptions);
            ours = seconds([&] {
                const DecodingResult result = decoder.decodeWindow(embeds, inputs, sampler, tokenOptions).value();
                ourSteps = int64_t(result.timings->totalDecodingLoops);
                filterShares.push_back((result.timings->decodingFiltering + result.timings->decodingSampling) /
                                       result.timings->decodingLoop);
            });
        };
        const auto runTheirs = [&] {
            whisper_decode(context, prompt.data(), int(prompt.size()), 0, threads);
            int32_t token = sampleGreedy(context);
            theirs = seconds([&] {
                for (int s = 0; s < steps; ++s) {
                    whisper_decode(context, &token, 1, int(prompt.size()) + s, threads);
                    token = sampleGreedy(context);
                }
            });
        };
        alternate(i, runOurs, runTheirs);
        if (i >= 0) // the first pair warms caches on both sides
            perToken.add(ours / double(ourSteps), theirs / steps);
        else
            filterShares.clear();
    }
    perToken.print("decoded token (whole loop)", "sottovox");
    std::printf("%-34s %.2f %% of a token step (%lld steps per window)\n", "filters + sampler", median(filterShares) * 100,
                static_cast<long long>(ourSteps));

    // The 60 s file.
    const DecodingOptions fileOptions{.language = "en", .temperatureFallbackCount = 0, .usePrefillCache = false, .wordTimestamps = true};
    int theirWindows = 0;
    whisper_full_params full = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    full.n_threads = threads;
    full.language = "en";
    full.token_timestamps = true;
    full.temperature_inc = 0.0f;
    full.print_progress = false;
    full.print_realtime = false;
    full.print_timestamps = false;
    full.encoder_begin_callback = [](whisper_context*, whisper_state*, void* windows) {
        ++*static_cast<int*>(windows);
        return true;
    };
    full.encoder_begin_callback_user_data = &theirWindows;
    Pairs perWindow, perDecodedToken;
    int64_t ourTokens = 0, theirTokens = 0;
    double ourWindows = 0;
    for (int i = 0; i < filePairs; ++i) {
        double ours = 0, theirs = 0;
        const auto runOurs = [&] {
            TranscribeTask task(TranscriptionTimings{}, components);
            decoder.logitsFilters.clear();
            ours = seconds([&] {
                const auto result = task.transcribeSamples(samples, fileOptions).value();
                ourTokens = tokenCount(result->segments());
                ourWindows = result->timings().totalEncodingRuns;
            });
        };
        const auto runTheirs = [&] {
            theirWindows = 0;
            theirs = seconds([&] { whisper_full(context, full, samples.data(), int(samples.size())); });
            theirTokens = 0;
            for (int s = 0; s < whisper_full_n_segments(context); ++s)
                theirTokens += whisper_full_n_tokens(context, s);
        };
        alternate(i, runOurs, runTheirs);
        perWindow.add(ours / ourWindows, theirs / theirWindows);
        perDecodedToken.add(ours / double(std::max<int64_t>(ourTokens, 1)), theirs / double(std::max<int64_t>(theirTokens, 1)));
    }
    std::printf("60 s file: sottovox %.0f windows, %lld tokens; whisper.cpp %d windows, %lld tokens\n", ourWindows,
                static_cast<long long>(ourTokens), theirWindows, static_cast<long long>(theirTokens));
    perWindow.print("60 s file, per window", "sottovox");
    perDecodedToken.print("60 s file, per decoded token", "sottovox");
    whisper_free(context);
    return 0;
}
