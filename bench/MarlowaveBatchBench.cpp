// Batch recognition of long generated speech (flite sentences with silences between them) on a generated
// model of the published v3 sizes (d = 1024, 8 heads, 24 layers unless told fewer, 8192 tokens, f16):
// AsrManager over the whole recording against whisper.cpp's parakeet_full on the same samples and the
// same model file, at the same thread count, in paired, alternating runs. Then the same recording as a 16-bit WAV
// through whole tool runs (model load, file read, recognition): marlowave-asr against parakeet-cli from both
// whisper.cpp peer builds (WhisperCppPeerBuilds.h); the goal divides by the faster.
// Usage: marlowave_batch_bench [seconds] [threads] [pairs] [encoder layers]   (defaults 3600, 4, 2, 24)
#include "PairedTimer.h"
#include "ParakeetReference.h"
#include "PublishedSizeParakeet.h"
#include "SpeechFixture.h"
#include "TempFolder.h"
#include "WhisperCppPeerBuilds.h"

#include "marlowave/AsrManager.h"
#include "marlowave/AsrModels.h"
#include "marlowave/WavFileReader.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace PairedTimer;

namespace {

// Each is synthesized once and then repeated in turn, so a long recording costs only eight flite
// runs.
const char* const sentences[] = {
    "The meeting starts at nine and ends before lunch.",
    "Please send the report to everyone on the list.",
    "We measured the water level twice a day for a week.",
    "Her train was late, so she took a taxi from the station.",
    "Turn left at the bridge and follow the river to the mill.",
    "The committee will vote on the budget next Thursday.",
    "A quiet room helps the children read for longer.",
    "They painted the fence blue after the storm had passed.",
};

// Spoken sentences in turn with pauses of 0.4 to 2 s between them, up to the given length.
std::vector<float> speech(const TempFolder& folder, double seconds)
{
    // An empty result means failure: one sentence that cannot be spoken or read back gives up the
    // whole recording, and main stops on it.
    std::vector<std::vector<float>> spoken;
    int index = 0;
    for (const char* sentence : sentences) {
        const std::string path = folder.file("sentence-" + std::to_string(index++) + ".wav");
        // speak() returns a value that tests true when it failed.
        if (SpeechFixture::speak(QString::fromStdString(path), sentence))
            return {};
        auto samples = marlowave::WavFileReader::read16kMono(path);
        if (!samples)
            return {};
        spoken.push_back(std::move(samples.value()));
    }
    const std::size_t total = std::size_t(seconds * 16000.0);
    std::vector<float> audio;
    audio.reserve(total);
    // The pause grows by 0.2 s a sentence and starts over after nine: 0.4 s (6400 samples) after
    // the first, 2.0 s (32000) after the ninth. With eight sentences and nine pauses, the same
    // pairing comes back only after 72 sentences. Each turn adds at least the pause, so the loop
    // ends.
    for (std::size_t i = 0; audio.size() < total; ++i) {
        const std::vector<float>& next = spoken[i % spoken.size()];
        audio.insert(audio.end(), next.begin(), next.end());
        audio.resize(audio.size() + std::size_t(16000 * (0.4 + 0.2 * double(i % 9))), 0.0f);
    }
    // The last sentence or pause usually overshoots; cutting it gives exactly the asked length.
    audio.resize(total);
    return audio;
}

// 16 kHz mono 16-bit PCM, which both tools read.
bool writeWav(const std::string& path, const std::vector<float>& audio)
{
    // Clamping comes before scaling because a float outside the int16_t range has no defined
    // conversion. 1.0 becomes 32767, -1.0 becomes -32767, and 0.5 becomes 16383 as the fraction is
    // cut off.
    std::vector<int16_t> pcm(audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i)
        pcm[i] = int16_t(std::clamp(audio[i], -1.0f, 1.0f) * 32767.0f);
    // WAV sizes are 32 bits wide. An hour is 57,600,000 samples or 115,200,000 bytes; the field
    // holds about 37 hours.
    const auto bytes = uint32_t(pcm.size() * sizeof(int16_t));
    // Takes the first bytes of the value as they lie in memory, which is the order WAV wants on a
    // little-endian processor.
    const auto le = [](uint32_t value, int size) { return std::string(reinterpret_cast<const char*>(&value), std::size_t(size)); };
    std::ofstream out(path, std::ios::binary);
    // The 36 counts what follows the RIFF size before the samples: 4 for "WAVE", 24 for the format
    // chunk, 8 for the data chunk's head. 32000 is the bytes per second, 16000 samples of 2 bytes.
    out << "RIFF" << le(36 + bytes, 4) << "WAVEfmt " << le(16, 4) << le(1, 2) << le(1, 2) << le(16000, 4) << le(32000, 4)
        << le(2, 2) << le(16, 2) << "data" << le(bytes, 4);
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(bytes));
    return bool(out);
}

// True only when the shell reports exit status 0, so a tool that cannot be found counts as a
// failed run.
bool runQuietly(const std::string& command)
{
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// marlowave-asr against each peer's parakeet-cli on the same file and model, the faster peer named for the goal.
void compareTools(const std::string& wav, const std::string& ggml, const std::string& converted, int threads, int pairs)
{
    const std::string ours = std::string(MARLOWAVE_ASR) + " " + wav + " --models " + converted + " --threads " + std::to_string(threads);
    std::vector<std::pair<std::string, Pairs>> results;
    for (const WhisperCppPeerBuild& peer : whisperCppPeerBuilds()) {
        // A missing peer is skipped, not an error. With none built, results stays empty and the
        // loops below print nothing.
        if (!std::filesystem::exists(peer.tool("parakeet-cli"))) {
            std::printf("parakeet-cli, %s: not built (scripts/build builds it)\n", peer.name);
            continue;
        }
        const std::string theirs = peer.tool("parakeet-cli") + " -m " + ggml + " -f " + wav + " -t " + std::to_string(threads) + " -np";
        Pairs tool;
        // The command stands before "&& ok" so that it still runs after an earlier failure; the
        // other way round, the remaining runs would be skipped and timed as almost nothing.
        bool ok = true;
        for (int i = 0; i < pairs; ++i) {
            double a = 0, b = 0;
            // a is marlowave-asr's time and b the peer's, whichever of them ran first in this
            // pair.
            alternate(i, [&] { a = PairedTimer::seconds([&] { ok = runQuietly(ours) && ok; }); },
                      [&] { b = PairedTimer::seconds([&] { ok = runQuietly(theirs) && ok; }); });
            std::printf("tool pair %d: marlowave-asr %.1f s, parakeet-cli (%s) %.1f s, ratio %.3f\n", i + 1, a, peer.name, b, a / b);
            tool.add(a, b);
        }
        if (!ok)
            std::printf("a tool run failed: the figures below are not comparable\n");
        results.emplace_back("whole tool run against " + std::string(peer.name), tool);
    }
    // Faster means the smaller median of the peer's own times, not the larger ratio. The iterator
    // stays valid because results no longer changes.
    const auto faster = std::min_element(results.begin(), results.end(),
                                         [](const auto& a, const auto& b) { return median(a.second.theirs) < median(b.second.theirs); });
    for (auto result = results.begin(); result != results.end(); ++result) {
        result->second.print(result->first.c_str(), "marlowave-asr");
        // The ratio is our time over the peer's: 44 s against 40 s is 1.10 and meets the goal, 48
        // s against 40 s is 1.20 and misses it.
        if (result == faster)
            std::printf("  (the faster peer: goal 1.15 or less, %s)\n", median(result->second.ratios) <= 1.15 ? "met" : "missed");
    }
}

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv); // the speech tools run as child processes
    // Line buffering shows each pair as it finishes even when the output goes to a file or pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3600.0;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 2;
    const int layers = argc > 4 ? std::atoi(argv[4]) : 24;

    TempFolder folder;
    const std::string path = folder.file("parakeet-v3-sized.bin");
    const std::string converted = folder.file("models/parakeet-tdt-0.6b-v3-coreml");
    std::printf("writing a %d-layer f16 model and %.0f s of speech...\n", layers, seconds);
    std::filesystem::create_directories(folder.file("models"));
    // Writes one model in two forms: the single file for whisper.cpp and the converted folder for
    // marlowave.
    if (!writePublishedSizeParakeet(path, converted, layers))
        return 1;
    const std::vector<float> audio = speech(folder, seconds);
    if (audio.empty()) {
        std::fprintf(stderr, "the speech could not be made (flite and sox are needed)\n");
        return 1;
    }

    // Processor only, with the same thread count as the peer.
    auto models = marlowave::AsrModels::load(converted, mlrt::ModelConfiguration{mlrt::ComputeUnits::cpuOnly, threads},
                                             marlowave::AsrModelVersion::v3);
    std::unique_ptr<ParakeetReference> theirs = ParakeetReference::open(path, threads);
    // The error is read only when marlowave's side failed; otherwise the null pointer is the
    // cause.
    if (!models || !theirs) {
        std::fprintf(stderr, "the models did not load: %s\n", models ? "whisper.cpp's side" : models.error().description().c_str());
        return 1;
    }
    marlowave::ASRConfig config = marlowave::ASRConfig::defaultConfig();
    // The blank takes the id just after the last token: with 8192 tokens, ids 0 to 8191 are text
    // and 8192 is the blank. It is set before the manager receives the config.
    config.tdtConfig.blankId = int(models->vocabulary.size());
    marlowave::AsrManager manager(config);
    manager.initialize(models.value());

    Pairs total;
    std::size_t ourTokens = 0, theirTokens = 0;
    for (int i = 0; i < pairs; ++i) {
        double ours = 0, peer = 0;
        alternate(
            i,
            [&] {
                ours = PairedTimer::seconds([&] {
                    auto result = manager.transcribe(audio);
                    // A failed transcription leaves 0 tokens but its time still enters the pair,
                    // so read the printed counts along with the ratio. They come from the last
                    // pair, as each run overwrites them.
                    ourTokens = result && result->tokenTimings ? result->tokenTimings->size() : 0;
                });
            },
            [&] { peer = PairedTimer::seconds([&] { theirTokens = theirs->transcribe(audio).size(); }); });
        std::printf("pair %d: ours %.1f s, whisper.cpp %.1f s, ratio %.3f\n", i + 1, ours, peer, ours / peer);
        total.add(ours, peer);
    }
    std::printf("%.0f s of speech, %d threads, %d layers, %d pairs; tokens ours %zu, whisper.cpp %zu\n", seconds, threads,
                layers, pairs, ourTokens, theirTokens);
    total.print("batch recognition, whole recording", "marlowave");
    // The tools read files, so the same samples are written out here. The models loaded above stay
    // in memory while the tools run.
    const std::string wav = folder.file("speech.wav");
    if (!writeWav(wav, audio)) {
        std::fprintf(stderr, "%s could not be written\n", wav.c_str());
        return 1;
    }
    compareTools(wav, path, converted, threads, pairs);
    return 0;
}
