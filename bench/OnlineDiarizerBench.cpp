// The online diariser on an hour of two flite voices taking turns with silences, on random networks of
// the published shapes, against onnxruntime running ONNX exports of the same networks over the same
// 10 s windows and the same speaker embeddings. Paired, alternating runs; each side's time excludes
// loading. Our side runs in a child process so its peak resident memory can be read.
//
//   npm install --ignore-scripts --prefix <dir> onnxruntime-node
//   NODE_PATH=<dir>/node_modules online_diarizer_bench [minutes] [threads] [pairs]
#include "BenchRuns.h"
#include "DiarisationNetworks.h"
#include "LinePeer.h"
#include "PairedTimer.h"

#include "marlowave/WavFileReader.h"
#include "marlowave/online/DiarizerManager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace marlowave;

namespace {

// Looks for the line starting with the given name and returns its number, which the kernel gives
// in kB: "VmRSS:  204800 kB" gives 204800, as atol skips the blanks and stops at the unit. The
// colon belongs in the name, so that a longer name with the same beginning cannot match. A missing
// field gives 0.
long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

std::vector<float> readRaw(const std::string& path)
{
    // Opening at the end makes tellg return the size in bytes: 640000 bytes are 160000 floats, or
    // 10 s at 16 kHz.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<float> samples(size_t(in.tellg()) / sizeof(float));
    // Without going back to the start the read would begin at the end of the file and get nothing.
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    return samples;
}

// Child side: diarise the raw file and write "seconds segments speakers baselineKB peakKB" to `report`.
int runOurs(const std::string& raw, const std::string& repository, int threads, const std::string& report)
{
    const std::vector<float> samples = readRaw(raw);
    auto models = DiarizerModels::load(repository + "/pyannote_segmentation.mlmodelc", repository + "/wespeaker_v2.mlmodelc",
                                       mlrt::ModelConfiguration{mlrt::ComputeUnits::cpuOnly, threads});
    if (!models) {
        std::fprintf(stderr, "%s\n", models.error().message.c_str());
        return 1;
    }
    DiarizerManager diarizer;
    diarizer.initialize(models.value());
    // Read once the audio and the models are in memory, so that the peak minus this baseline is
    // what diarising adds.
    const long baseline = statusKilobytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    auto result = diarizer.diarize(samples, DiarizerManager::sampleRate);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message.c_str());
        return 1;
    }
    // The order of the fields must match the extraction in main. The temporary stream is closed at
    // the end of the statement, so the report is complete before the process exits.
    std::ofstream(report) << seconds << ' ' << result->segments.size() << ' ' << diarizer.speakerManager().speakerCount()
                          << ' ' << baseline << ' ' << statusKilobytes("VmHWM:") << '\n';
    return 0;
}

// Turns of two voices, 0.3 to 2 s of silence between them, repeated to the length asked for.
std::vector<float> conversation(const fs::path& folder, double minutes)
{
    // The voices strictly alternate, also when the list starts over, since it ends with slt and
    // begins with awb. Every turn is therefore a change of speaker.
    const std::vector<std::pair<const char*, const char*>> lines{
        {"awb", "The harbour was quiet when the boats came back before dawn."},
        {"slt", "She counted the crates twice and wrote every number in the ledger."},
        {"awb", "Nobody expected the storm to turn north so late in the season."},
        {"slt", "By noon the market had opened and the square was full of voices."},
        {"awb", "We should leave the lanterns lit until the last of them is home."},
        {"slt", "The ferry will not run tomorrow, so plan to stay another night."},
    };
    // Each line is synthesised once and its samples are reused for the whole recording.
    std::vector<std::vector<float>> turns;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string raw = (folder / ("line" + std::to_string(i) + ".raw.wav")).string();
        const std::string wav = (folder / ("line" + std::to_string(i) + ".wav")).string();
        // sox converts flite's output to 16 kHz mono with 16-bit samples, and -R keeps its dither
        // the same from run to run. An empty result tells main that a tool failed.
        if (ChildProcess::run({"flite", "-voice", lines[i].first, "-t", lines[i].second, "-o", raw}).status != 0 ||
            ChildProcess::run({"sox", "-R", raw, "-r", "16000", "-c", "1", "-b", "16", wav}).status != 0)
            return {};
        auto samples = WavFileReader::read16kMono(wav);
        if (!samples)
            return {};
        turns.push_back(std::move(samples.value()));
    }
    const size_t total = size_t(minutes * 60 * 16000);
    std::vector<float> audio;
    audio.reserve(total);
    // The fixed seed gives the same silences every time, so runs of equal length diarise the same
    // recording.
    std::mt19937 random(7);
    // At 16 kHz, 4800 samples are 0.3 s and 32000 are 2 s.
    std::uniform_int_distribution<int> silence(4800, 32000);
    for (size_t i = 0; audio.size() < total; ++i) {
        audio.insert(audio.end(), size_t(silence(random)), 0.0f);
        const std::vector<float>& turn = turns[i % turns.size()];
        audio.insert(audio.end(), turn.begin(), turn.end());
    }
    // The last silence or turn usually runs past the end, so the recording is cut to the exact
    // length, even in mid-word.
    audio.resize(total);
    return audio;
}

}

int main(int argc, char** argv)
{
    // The bench starts itself again in this form: the flag plus raw file, model folder, threads
    // and report path, six arguments with the program name. It has to be tested first, or the flag
    // would be parsed as the number of minutes.
    if (argc == 6 && std::string(argv[1]) == "--ours")
        return runOurs(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 2;
    // The process id keeps benches running at the same time out of each other's folders.
    const fs::path folder = fs::temp_directory_path() / ("online-diarizer-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const auto exported = exportDiarisationNetworks(SCRIVORA_SOURCE_DIR "/bench/online_diarizer_export.py", folder);
    if (!exported)
        return 1;
    const std::string repository = *exported;
    const std::string raw = (folder / "conversation.f32").string();
    {
        // The block frees the samples before anything is timed; an hour is 57.6 million floats,
        // about 230 MB. From here on both sides read them from the file.
        const std::vector<float> audio = conversation(folder, minutes);
        if (audio.empty()) {
            std::fprintf(stderr, "flite or sox failed\n");
            return 1;
        }
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // whole before the peer is given its path.
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(audio.data()),
                                                   std::streamsize(audio.size() * sizeof(float)));
    }
    LinePeer peer({"node", SCRIVORA_SOURCE_DIR "/bench/online_ort_peer.js", (folder / "segmentation.onnx").string(),
                   (folder / "embedding.onnx").string(), std::to_string(threads), raw});
    // The empty request is only there to collect the peer's greeting, before any timed request is
    // sent.
    if (peer.ask("") != "ready") {
        std::fprintf(stderr, "onnxruntime-node did not start (is NODE_PATH set?)\n");
        return 1;
    }
    const char* waitPolicy = std::getenv("OMP_WAIT_POLICY");
    const char* spinCount = std::getenv("GOMP_SPINCOUNT");
    std::printf("%.1f min of two voices, threads %d, pairs %d, OMP_WAIT_POLICY %s, GOMP_SPINCOUNT %s\n", minutes, threads, pairs,
                waitPolicy ? waitPolicy : "unset", spinCount ? spinCount : "unset");
    const std::string report = (folder / "report.txt").string();
    PairedTimer::Pairs measured;
    // These live outside the loop because the memory summary at the end uses the values of the
    // last pair.
    long peak = 0, baseline = 0;
    for (int i = 0; i < pairs; ++i) {
        double mine = 0, theirs = 0;
        std::string peerLine;
        PairedTimer::alternate(
            i,
            [&] {
                // Each pair gets a new process, because the peak resident size of a process never
                // falls by itself and a second run in the same one would inherit the first's. The
                // time used is the one the child reports, so its start-up and loading stay out of
                // it.
                const auto child = BenchRuns::run({argv[0], "--ours", raw, repository, std::to_string(threads), report});
                std::ifstream in(report);
                std::size_t segments = 0, speakers = 0;
                in >> mine >> segments >> speakers >> baseline >> peak;
                std::printf("pair %d: diariser %.2f s, %zu segments, %zu speakers, peak %ld MB (child %ld MB)\n", i + 1,
                            mine, segments, speakers, peak / 1024, child.peakKilobytes / 1024);
            },
            [&] {
                // The reply starts with the milliseconds, and atof stops at the blank after them,
                // so 5230 at the front becomes 5.23 s. The rest of the line is only printed.
                peerLine = peer.ask("run");
                theirs = std::atof(peerLine.c_str()) / 1e3;
            });
        std::printf("pair %d: onnxruntime %.2f s (ms windows embeddings: %s)\n", i + 1, theirs, peerLine.c_str());
        measured.add(mine, theirs);
    }
    peer.ask("quit");
    // The file holds 4 bytes per sample, so an hour shows as about 220 MB in units of 1024 x 1024.
    const double audioMegabytes = double(fs::file_size(raw)) / (1024 * 1024);
    std::printf("diariser %.2f s  onnxruntime %.2f s  median ratio %.3f\n", PairedTimer::median(measured.ours),
                PairedTimer::median(measured.theirs), PairedTimer::median(measured.ratios));
    // The subtraction is done in kB before dividing, so the last figure can differ by 1 MB from
    // the difference of the two printed before it.
    std::printf("memory: audio %.0f MB, audio + models loaded %ld MB, peak %ld MB, so the run itself added %ld MB\n",
                audioMegabytes, baseline / 1024, peak / 1024, (peak - baseline) / 1024);
    fs::remove_all(folder);
    return 0;
}
