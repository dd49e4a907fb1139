// Sottovox's inference core against whisper.cpp on the same generated model, converted for mlrt, the same
// audio, the same threads and the same token stream: the model's lookup makes both sides say one fixed
// phrase in every window (checked below), so every figure compares the same work. Two peers, each in
// paired, alternating runs:
//   - "like ours": the whisper.cpp library the app links, with our ggml flags (llamafile kernels on,
//     CPU variants loaded at start-up, OpenMP, -O3);
//   - "upstream defaults": whisper.cpp's shared library as a plain Release build of upstream makes it
//     (this machine's instruction set, OpenMP, llamafile kernels off), loaded privately next to ours.
// The goals divide by the faster of the two.
// Figures, each side divided by its own count of the same thing:
//   - per decoded token: the whole token loop (mlrt step, filters, sampler, cache copies) over 16 forced
//     tokens against 16 whisper_decode calls of one token plus a greedy log-softmax sample, per token;
//   - per window: a 60 s file through the window loop (greedy, no fallback, word timestamps)
//     against whisper_full greedy with token timestamps and no text carried into the next window's
//     prompt (Sottovox carries none), over each side's own encoder runs; both decode the phrase, 24 or 25
//     decoder positions a window. Sottovox seeks to the end of a window's last word (27.4 s, then
//     55.5 s on the phrase file), where whisper.cpp moves a whole window on a phrase that ends in one
//     timestamp, so Sottovox runs 3 windows to whisper.cpp's 2 there;
//   - per file: the same runs whole, Sottovox's extra window included;
//   - peak memory: each side loads the model and transcribes the whole file in a child process of its
//     own (this program in its peak mode); the figure is the child's high-water mark of resident memory.
// Rows, chosen by the fourth argument as a comma list:
//   phrase  the base-sized model (d 512, 8 heads, 6 + 6 layers, f16) on flite saying one sentence for a
//           minute: per token, per window, whole file;
//   speech  the base-sized model on a minute of conversation (four flite voices, pauses of 1-3 s):
//           per window, whole file;
//   turbo   a model of large-v3-turbo's shape (d 1280, 20 heads, 32 + 4 layers, 128 mel bins, 51866
//           tokens, f16; the catalogue offers no quantised Sottovox model) on the phrase file: per token,
//           per window, whole file and peak memory. One encoder pass takes seconds, so give it few pairs,
//           e.g. `sottovox_inference_bench 4 5 1 turbo`.
// Usage: sottovox_inference_bench [threads, e.g. 1,2,4] [token pairs] [file pairs] [rows]
//        (defaults 1,2,4, 10, 3, phrase,speech)
#include "BaseSizedSpeech.h"
#include "ChildRun.h"
#include "ConversationSpeech.h"
#include "PairedTimer.h"
#include "WhisperCppStages.h"
#include "WhisperCppPeerBuilds.h"
#include "WhisperPeer.h"

#include "sottovox/AudioEncoder.h"
#include "sottovox/AudioProcessor.h"
#include "sottovox/FeatureExtractor.h"
#include "sottovox/GreedyTokenSampler.h"
#include "sottovox/TranscribeTask.h"
#include "sottovox/WhisperTokenizerWrapper.h"

#include "mlrt/CpuBackend.h"

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

using namespace sottovox;
using namespace PairedTimer;

namespace {

constexpr int forcedSteps = 16;
constexpr double mebibyte = 1024.0; // VmHWM is in kibibytes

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

// whisper.cpp's greedy choice from its logits (log-softmax over the vocabulary and the best token),
// then the forced token in its place.
int32_t sampleForced(const WhisperPeer& peer, whisper_context* context, int32_t forced)
{
    const float* logits = peer.logits(context);
    const int n = peer.vocabulary(context);
    float best = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < n; ++i)
        best = std::max(best, logits[i]);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += std::exp(double(logits[i] - best));
    volatile double logProbability = -std::log(sum);
    (void)logProbability;
    return forced;
}

// Our greedy sampler's work, then the forced token in place of its choice.
class ForcedSampler : public TokenSampling {
public:
    ForcedSampler(const std::vector<int64_t>& forced, int64_t endOfText, const DecodingOptions& options)
        : m_forced(forced), m_greedy(0.0f, endOfText, options)
    {
    }
    SamplingResult update(const std::vector<int64_t>& tokens, const mlrt::MultiArray& logits, const std::vector<float>& logProbs) override
    {
        SamplingResult result = m_greedy.update(tokens, logits, logProbs);
        result.tokens.back() = m_forced[std::min(m_next++, m_forced.size() - 1)];
        result.completed = false;
        return result;
    }
    SamplingResult finalize(const std::vector<int64_t>& tokens, const std::vector<float>& logProbs) override
    {
        return m_greedy.finalize(tokens, logProbs);
    }

private:
    const std::vector<int64_t>& m_forced;
    size_t m_next = 0;
    GreedyTokenSampler m_greedy;
};

void printPairs(const Pairs& pairs, const char* label, const char* peer)
{
    std::printf("  %-30s sottovox %9.2f ms  %-17s %9.2f ms  median ratio %.3f\n", label, median(pairs.ours) * 1e3, peer,
                median(pairs.theirs) * 1e3, median(pairs.ratios));
}

struct Fixture {
    std::string description;
    std::string label; // names the file in its rows
    std::string ggml;
    std::string folder;
    std::string wav;
    std::vector<float> samples;
    mlrt::MultiArray firstWindowEmbeds;
    std::vector<float> firstWindow;
};

// One decoded token: both sides start from the same first window after [start, en, transcribe] and are
// fed the same 16 text tokens whatever their logits say, paying for a greedy sample of each.
void benchTokens(const WhisperPeer& peer, whisper_context* context, TranscribeTask::Components& components, Fixture& f,
                 int threads, int pairs)
{
    TextDecoder& decoder = *components.textDecoder;
    peer.pcmToMel(context, f.firstWindow.data(), int(f.firstWindow.size()), threads);
    peer.encode(context, 0, threads);
    const std::vector<int64_t> forced =
        components.tokenizer->encodeText(" The quick brown fox jumps over the lazy dog while the morning train leaves the station");
    const DecodingOptions options{.language = "en", .sampleLength = 3 + forcedSteps, .firstTokenLogProbThreshold = std::nullopt};
    const SpecialTokens& special = components.tokenizer->specialTokens();
    DecodingInputs inputs = decoder.makeDecoderInputs({special.startOfTranscriptToken}).value();
    decoder.fillPromptInputs(inputs, options);
    const std::vector<int32_t> prompt{int32_t(special.startOfTranscriptToken), int32_t(special.englishToken),
                                      int32_t(special.transcribeToken)};
    // Our prompt may hold more than the prefilled three tokens; what follows them is decoded step by step.
    std::vector<int32_t> stream(inputs.initialPrompt.begin() + 3, inputs.initialPrompt.end());
    stream.insert(stream.end(), forced.begin(), forced.end());
    stream.resize(forcedSteps);
    Pairs perToken;
    std::vector<int64_t> ourTokens, theirTokens;
    int64_t ourSteps = 0;
    for (int i = -1; i < pairs; ++i) {
        double ours = 0, theirs = 0;
        const auto runOurs = [&] {
            inputs.rewindToPrefill(3, 224);
            ForcedSampler sampler(forced, special.endToken, options);
            ours = seconds([&] {
                const DecodingResult result = decoder.decodeWindow(f.firstWindowEmbeds, inputs, sampler, options).value();
                ourSteps = int64_t(result.timings->totalDecodingLoops);
                ourTokens.assign(result.tokens.begin() + 3, result.tokens.end());
            });
        };
        const auto runTheirs = [&] {
            peer.decode(context, prompt.data(), int(prompt.size()), 0, threads);
            int32_t token = sampleForced(peer, context, stream[0]);
            theirTokens.clear();
            theirs = seconds([&] {
                for (int s = 0; s < forcedSteps; ++s) {
                    theirTokens.push_back(token);
                    peer.decode(context, &token, 1, int(prompt.size()) + s, threads);
                    token = sampleForced(peer, context, stream[size_t(std::min(s + 1, forcedSteps - 1))]);
                }
            });
        };
        alternate(i, runOurs, runTheirs);
        if (i >= 0) // the first pair warms caches on both sides
            perToken.add(ours / double(ourSteps), theirs / forcedSteps);
    }
    ourTokens.resize(theirTokens.size());
    std::printf("  forced tokens: %lld steps on our side, %d on theirs, %s\n", static_cast<long long>(ourSteps), forcedSteps,
                ourTokens == theirTokens ? "the same inputs at the same positions" : "DIFFERENT INPUTS");
    printPairs(perToken, "per decoded token", peer.name);
}

struct FileRun {
    double seconds = 0;
    double windows = 0;
    double positions = 0;
    std::string text;
};

bool phraseInEveryWindow(const FileRun& run)
{
    int said = 0;
    for (size_t at = run.text.find("quick brown fox"); at != std::string::npos; at = run.text.find("quick brown fox", at + 1))
        ++said;
    return said == int(run.windows);
}

DecodingOptions fileOptions()
{
    return {.language = "en", .temperatureFallbackCount = 0, .usePrefillCache = false, .wordTimestamps = true};
}

whisper_full_params fileParams(const WhisperPeer& peer, int threads)
{
    whisper_full_params full = peer.fullDefaults(WHISPER_SAMPLING_GREEDY);
    full.n_threads = threads;
    full.language = "en";
    full.token_timestamps = true;
    full.temperature_inc = 0.0f;
    full.n_max_text_ctx = 0; // Sottovox does not prompt a window with the text before it
    full.print_progress = full.print_realtime = full.print_timestamps = false;
    return full;
}

void benchFile(const WhisperPeer& peer, whisper_context* context, TranscribeTask::Components& components, const Fixture& f,
               int threads, int pairs)
{
    const DecodingOptions options = fileOptions();
    int theirWindows = 0;
    whisper_full_params full = fileParams(peer, threads);
    full.encoder_begin_callback = [](whisper_context*, whisper_state*, void* windows) {
        ++*static_cast<int*>(windows);
        return true;
    };
    full.encoder_begin_callback_user_data = &theirWindows;
    Pairs perWindow, perFile;
    FileRun ours, theirs;
    for (int i = 0; i < pairs; ++i) {
        const auto runOurs = [&] {
            TranscribeTask task(TranscriptionTimings{}, components);
            ours.seconds = seconds([&] {
                const auto result = task.transcribeSamples(f.samples, options).value();
                ours.windows = result->timings().totalEncodingRuns;
                // Each window's last prediction ends its loop and is not counted among the loops.
                ours.positions = result->timings().totalDecodingLoops + ours.windows;
                ours.text.clear();
                for (const TranscriptionSegment& segment : result->segments())
                    ours.text += segment.text;
            });
        };
        const auto runTheirs = [&] {
            theirWindows = 0;
            peer.resetTimings(context);
            theirs.seconds = seconds([&] { peer.full(context, full, f.samples.data(), int(f.samples.size())); });
            theirs.windows = theirWindows;
            theirs.positions = WhisperCppStages::read(context, peer.logSet, peer.printTimings).decoderTokens();
            theirs.text.clear();
            for (int s = 0; s < peer.segments(context); ++s)
                theirs.text += peer.segmentText(context, s);
        };
        alternate(i, runOurs, runTheirs);
        perWindow.add(ours.seconds / ours.windows, theirs.seconds / theirs.windows);
        perFile.add(ours.seconds, theirs.seconds);
    }
    std::printf("  %s: sottovox %.0f windows, %.0f decoder positions; %s %.0f windows, %.0f decoder positions\n",
                f.label.c_str(), ours.windows, ours.positions, peer.name, theirs.windows, theirs.positions);
    std::printf("  the phrase in every window: sottovox %s, %s %s\n", phraseInEveryWindow(ours) ? "yes" : "NO", peer.name,
                phraseInEveryWindow(theirs) ? "yes" : "NO");
    printPairs(perWindow, (f.label + ", per window").c_str(), peer.name);
    printPairs(perFile, (f.label + ", whole").c_str(), peer.name);
    if (ours.windows != theirs.windows)
        std::printf("  (whole files differ in work: sottovox decodes %.0f windows to %.0f, so per window is the like-for-like figure)\n",
                    ours.windows, theirs.windows);
}

std::vector<std::string> commaList(const char* list)
{
    std::vector<std::string> items;
    std::stringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');)
        items.push_back(item);
    return items;
}

std::optional<WhisperPeer> upstreamPeer()
{
    const WhisperCppPeerBuild upstream = whisperCppPeerBuilds().front();
    std::optional<WhisperPeer> loaded = WhisperPeer::load(upstream.library(), upstream.name);
    if (!loaded)
        std::printf("no %s peer: %s did not load\n", upstream.name, upstream.library().c_str());
    return loaded;
}

// What the peak mode's child prints: its own high-water mark of resident memory, in kibibytes.
long ownPeakKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The peak mode's child: one side loads the model and transcribes the whole file once.
bool transcribeOnce(const std::string& side, int threads, const std::string& ggml, const std::string& folder, const std::string& wav)
{
    const std::vector<float> samples = AudioProcessor::readAudioSamples(wav, ChannelMode::sumChannels()).value();
    mlrt::CpuBackend::required();
    if (side == "sottovox") {
        TranscribeTask::Components components = load(folder, threads);
        TranscribeTask task(TranscriptionTimings{}, components);
        return bool(task.transcribeSamples(samples, fileOptions()));
    }
    std::optional<WhisperPeer> peer = side == "upstream defaults" ? upstreamPeer() : WhisperPeer::linked(side.c_str());
    if (!peer)
        return false;
    peer->logSet([](ggml_log_level, const char*, void*) {}, nullptr);
    whisper_context_params contextParams = peer->contextDefaults();
    contextParams.use_gpu = false;
    whisper_context* context = peer->init(ggml.c_str(), contextParams);
    if (!context)
        return false;
    const int failed = peer->full(context, fileParams(*peer, threads), samples.data(), int(samples.size()));
    peer->free(context);
    return failed == 0;
}

double peakMebibytes(const std::string& side, int threads, const Fixture& f)
{
    long peak = 0;
    const ChildRun run = runChild({"/proc/self/exe", "peak", side, std::to_string(threads), f.ggml, f.folder, f.wav},
                                  [&](const std::string& line) {
                                      if (line.rfind("peak ", 0) == 0)
                                          peak = std::atol(line.c_str() + 5);
                                  });
    return run.ok && peak > 0 ? double(peak) / mebibyte : std::nan("");
}

void benchPeak(const std::vector<WhisperPeer>& peers, const Fixture& f, int threads)
{
    const double ours = peakMebibytes("sottovox", threads, f);
    for (const WhisperPeer& peer : peers) {
        const double theirs = peakMebibytes(peer.name, threads, f);
        std::printf("  peak memory, %s, whole: sottovox %.0f MiB, %s %.0f MiB, ratio %.3f\n", f.label.c_str(), ours, peer.name,
                    theirs, ours / theirs);
    }
}

Fixture fixture(std::string description, std::string label, std::string ggml, std::string folder, const QString& wav)
{
    Fixture f{std::move(description), std::move(label), std::move(ggml), std::move(folder), wav.toStdString(),
              AudioProcessor::readAudioSamples(wav.toStdString(), ChannelMode::sumChannels()).value(), {}, {}};
    f.firstWindow.assign(f.samples.begin(), f.samples.begin() + std::min<std::ptrdiff_t>(480000, std::ssize(f.samples)));
    f.firstWindow.resize(480000, 0.0f);
    return f;
}

struct RowChoice {
    bool tokens = true;
    bool peak = false;
};

void benchRow(const std::vector<WhisperPeer>& peers, Fixture& f, const std::vector<int>& threads,
              int tokenPairs, int filePairs, RowChoice choice)
{
    std::printf("%s, %.1f s of %s\n", f.description.c_str(), double(f.samples.size()) / 16000.0, f.label.c_str());
    for (const int count : threads) {
        TranscribeTask::Components components = load(f.folder, count);
        if (choice.tokens) {
            auto audio = mlrt::MultiArray::wrap(f.firstWindow.data(), {480000}, mlrt::ElementType::float32).value();
            f.firstWindowEmbeds =
                components.audioEncoder->encodeMelInput(components.featureExtractor->computeLogMel(audio, {}).value(), {}).value();
        }
        for (const WhisperPeer& peer : peers) {
            peer.logSet([](ggml_log_level, const char*, void*) {}, nullptr);
            whisper_context_params contextParams = peer.contextDefaults();
            contextParams.use_gpu = false;
            whisper_context* context = peer.init(f.ggml.c_str(), contextParams);
            std::printf("threads %d against %s whisper.cpp\n", count, peer.name);
            if (choice.tokens)
                benchTokens(peer, context, components, f, count, tokenPairs);
            benchFile(peer, context, components, f, count, filePairs);
            peer.free(context);
        }
        if (choice.peak)
            benchPeak(peers, f, count);
    }
}

}

int main(int argc, char** argv)
{
    if (argc == 7 && std::string(argv[1]) == "peak")
    {
        if (!transcribeOnce(argv[2], std::atoi(argv[3]), argv[4], argv[5], argv[6]))
            return 1;
        std::printf("peak %ld\n", ownPeakKilobytes());
        return 0;
    }
    std::vector<int> threads;
    for (const std::string& count : commaList(argc > 1 ? argv[1] : "1,2,4"))
        threads.push_back(std::atoi(count.c_str()));
    const int tokenPairs = argc > 2 ? std::atoi(argv[2]) : 10;
    const int filePairs = argc > 3 ? std::atoi(argv[3]) : 3;
    const std::vector<std::string> rows = commaList(argc > 4 ? argv[4] : "phrase,speech");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    const std::optional<BaseSizedSpeech> files = BaseSizedSpeech::write(dir, 4);
    if (!files)
        return 1;

    mlrt::CpuBackend::required(); // whisper.cpp takes ggml's CPU backend from the registry
    std::vector<WhisperPeer> peers{WhisperPeer::linked("like ours")};
    if (std::optional<WhisperPeer> loaded = upstreamPeer())
        peers.push_back(*loaded);
    const std::string base = "base-sized model (d 512, 6+6 layers, f16), V = 51865";
    for (const std::string& row : rows) {
        if (row == "phrase") {
            Fixture f = fixture(base, "phrase file", files->ggml, files->folder, files->wav);
            benchRow(peers, f, threads, tokenPairs, filePairs, {});
        } else if (row == "speech") {
            const QString wav = dir.filePath("conversation.wav");
            if (::Status spoken = ConversationSpeech::write(wav)) {
                std::fprintf(stderr, "%s\n", qPrintable(spoken->description));
                return 1;
            }
            Fixture f = fixture(base, "speech file", files->ggml, files->folder, wav);
            benchRow(peers, f, threads, tokenPairs, filePairs, {.tokens = false});
        } else if (row == "turbo") {
            const std::string ggml = dir.filePath("turbo.ggml").toStdString(), folder = dir.filePath("turbo").toStdString();
            if (const std::string failed = writeTurboSizedModel(ggml, folder, 4); !failed.empty()) {
                std::fprintf(stderr, "%s\n", failed.c_str());
                return 1;
            }
            Fixture f = fixture("large-v3-turbo-shaped model (d 1280, 32+4 layers, 128 mels, f16), V = 51866", "phrase file", ggml,
                                folder, files->wav);
            benchRow(peers, f, threads, tokenPairs, filePairs, {.peak = true});
        } else {
            std::fprintf(stderr, "unknown row %s: phrase, speech or turbo\n", row.c_str());
            return 1;
        }
    }
    return 0;
}
