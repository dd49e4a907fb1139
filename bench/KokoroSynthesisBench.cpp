// Kokoro synthesis on mlrt against onnxruntime running the same network exported from torch: 30 s of
// speech (two full 15-second chunks) from a random network with the published sizes, paired and
// alternating, both on the same thread count; prints both real-time factors and their ratio.
//
//   npm install --ignore-scripts --prefix <dir> onnxruntime-node
//   NODE_PATH=<dir>/node_modules kokoro_synthesis_bench [threads] [pairs]
//
// Both sides run the text encoder, the durations and the acoustic side at the frame counts mlrt's
// rounding gives (the export script applies the same rule to torch's durations), with no noise.
// The network and its export are made once and kept in the temporary folder; exporting takes minutes.
//
// ggml's OpenMP workers spin briefly at every graph node's barrier (mlrt's WorkerWaitPolicy) unless
// OMP_WAIT_POLICY or GOMP_SPINCOUNT says otherwise; the header says which it was.
#include "LinePeer.h"
#include "PairedTimer.h"

#include "mlrt/Model.h"
#include "mlrt/ModelConverters.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int chunkCount = 2;

// One chunk's input in plain vectors, because it is needed in two forms: as features for mlrt and
// as raw files for the other process.
struct Chunk {
    std::vector<int32_t> ids;
    std::vector<float> voice;
};

// Makes the same chunk for the same seed on every run, so the files written for the peer and the
// features given to mlrt agree. The first and last ids are 0 and the others lie from 1 to 170:
// with seed 0, position 1 gets 1 + 7 % 170 = 8.
Chunk makeChunk(int64_t tokens, int64_t width, int seed)
{
    Chunk chunk;
    for (int64_t i = 0; i < tokens; ++i)
        chunk.ids.push_back(i == 0 || i + 1 == tokens ? 0 : int32_t(1 + (i * 7 + seed) % 170));
    // The remainder runs from 0 to 16, so the values spread evenly over -0.1 to 0.1; with seed 0
    // the first is 0.1 * (0 - 8) / 8 = -0.1.
    for (int64_t i = 0; i < width; ++i)
        chunk.voice.push_back(0.1f * float((i * 13 + seed) % 17 - 8) / 8.0f);
    return chunk;
}

// Wraps a chunk as a batch of one under the input names the model expects. The mask is 1 at every
// position, since a chunk fills the model's whole token length and has no padding.
mlrt::DictionaryFeatureProvider features(const Chunk& chunk)
{
    const auto tokens = int64_t(chunk.ids.size());
    const auto width = int64_t(chunk.voice.size());
    auto ids = mlrt::MultiArray::make({1, tokens}, mlrt::ElementType::int32).value();
    auto mask = mlrt::MultiArray::make({1, tokens}, mlrt::ElementType::int32).value();
    auto voice = mlrt::MultiArray::make({1, width}, mlrt::ElementType::float32).value();
    auto phases = mlrt::MultiArray::make({1, 9}, mlrt::ElementType::float32).value();
    for (int64_t i = 0; i < tokens; ++i) {
        ids.setValue(i, chunk.ids[size_t(i)]);
        mask.setValue(i, 1);
    }
    for (int64_t i = 0; i < width; ++i)
        voice.setValue(i, chunk.voice[size_t(i)]);
    return mlrt::DictionaryFeatureProvider({{"input_ids", mlrt::FeatureValue(ids)}, {"attention_mask", mlrt::FeatureValue(mask)},
                                            {"ref_s", mlrt::FeatureValue(voice)}, {"random_phases", mlrt::FeatureValue(phases)}});
}

// Writes the bare values without a header or a count, so the reader has to know the type: 32-bit
// integers for ids, 32-bit floats for the voice. The stream is a temporary, so the file is flushed
// and closed when the statement ends.
template <typename T>
void writeValues(const fs::path& path, const std::vector<T>& values)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(T)));
}

// Runs a command through the shell and waits for it. Only exit status 0 counts as success;
// otherwise the command is printed, so that it can be repeated by hand.
bool run(const std::string& command)
{
    if (std::system(command.c_str()) == 0)
        return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

// The published-size network converted for mlrt and, from the chunks, exported for onnxruntime.
bool prepare(const fs::path& folder)
{
    // The converted model's presence decides whether both steps are skipped. While it is absent,
    // the script and the conversion run again, even if the .pth file is already there.
    if (!fs::exists(folder / "kokoro_21_15s.mlmodelc")) {
        if (!run("/usr/bin/python3 " SCRIVORA_SOURCE_DIR "/bench/kokoro_published_model.py " + folder.string()))
            return false;
        // The converter reads the kokoro.pth that the script has just left in the folder, so the
        // two steps cannot change places.
        const mlrt::Status converted = mlrt::findModelConverter("kokoro")->convert((folder / "kokoro.pth").string(), folder.string());
        if (!converted) {
            std::fprintf(stderr, "%s\n", converted.error().message.c_str());
            return false;
        }
    }
    return true;
}

// Writes the input files on every run but exports the network only when kokoro.onnx is absent. The
// names chunk0, chunk1 and so on must match those main passes to the peer.
bool exportPeer(const fs::path& folder, const mlrt::Model& model, const std::vector<Chunk>& chunks)
{
    std::string names;
    for (size_t c = 0; c < chunks.size(); ++c) {
        const std::string name = "chunk" + std::to_string(c);
        writeValues(folder / (name + ".ids"), chunks[c].ids);
        writeValues(folder / (name + ".voice"), chunks[c].voice);
        names += " " + name;
    }
    // Checked after the files are written, so a reused export still gets the inputs this run
    // built.
    if (fs::exists(folder / "kokoro.onnx"))
        return true;
    // The script is told the length of mlrt's audio output in samples, so the export follows the
    // converted model and not a number repeated here.
    const int64_t samples = model.modelDescription().output("audio")->shape[1];
    return run("/usr/bin/python3 " SCRIVORA_SOURCE_DIR "/bench/kokoro_onnx_export.py " + folder.string() + " " + std::to_string(samples)
               + names);
}

// Ends the process when loading fails, so callers always get a loaded model and need no check.
// Inference is held to the CPU with the given thread count, the same count the peer is started
// with.
mlrt::Model load(const fs::path& path, int threads)
{
    auto model = mlrt::Model::load(path.string(), mlrt::ModelConfiguration{mlrt::ComputeUnits::cpuOnly, threads});
    if (!model) {
        std::fprintf(stderr, "%s\n", model.error().message.c_str());
        std::exit(1);
    }
    return model.value();
}

}

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 4;
    // The folder name is fixed, so the next run finds the network and its export again. Deleting
    // the folder forces both to be made anew.
    const fs::path folder = fs::temp_directory_path() / "kokoro-synthesis-bench";
    fs::create_directories(folder);
    if (!prepare(folder))
        return 1;
    const mlrt::Model model = load(folder / "kokoro_21_15s.mlmodelc", threads);
    // Token count and voice width are read from the model, so the chunks fit its inputs exactly.
    const int64_t tokens = model.modelDescription().input("input_ids")->shape[1];
    const int64_t width = model.modelDescription().input("ref_s")->shape[1];
    std::vector<Chunk> chunks;
    std::vector<mlrt::DictionaryFeatureProvider> inputs;
    for (int c = 0; c < chunkCount; ++c) {
        // The index serves as the seed, so the two chunks differ in ids and voice.
        chunks.push_back(makeChunk(tokens, width, c));
        inputs.push_back(features(chunks.back()));
    }
    // Has to come before the peer starts, because its command line names the exported network and
    // the chunk files.
    if (!exportPeer(folder, model, chunks))
        return 1;
    std::vector<std::string> peerCommand{"node", SCRIVORA_SOURCE_DIR "/bench/kokoro_ort_peer.js", (folder / "kokoro.onnx").string(),
                                         std::to_string(threads), folder.string()};
    for (int c = 0; c < chunkCount; ++c)
        peerCommand.push_back("chunk" + std::to_string(c));
    LinePeer peer(peerCommand);
    // Any reply but "ready" is taken as a failed start. Waiting for it also keeps the peer's
    // start-up out of the measurements.
    if (peer.ask("") != "ready") {
        std::fprintf(stderr, "onnxruntime-node did not start (is NODE_PATH set?)\n");
        return 1;
    }

    double ourSpeech = 0;
    // Runs every chunk once and adds up the speech produced. The sum starts at 0 on each call, so
    // it always describes one run, however many came before.
    auto ours = [&] {
        ourSpeech = 0;
        for (const auto& chunk : inputs) {
            auto result = model.predict(chunk);
            if (!result) {
                std::fprintf(stderr, "%s\n", result.error().message.c_str());
                std::exit(1);
            }
            // Uses the length the model reports for its speech, not the size of the output buffer.
            // At 24,000 samples a second, 360,000 samples are 15 s.
            ourSpeech += result.value().featureValue("audio_length_samples")->multiArray().value(0) / 24000.0;
        }
    };
    double peerSeconds = 0;
    double peerSpeech = 0;
    // The peer answers with milliseconds and samples, and its time is taken from that answer, so
    // the exchange between the processes is not charged to onnxruntime. An answer of "6000 720000"
    // means 6 s for 30 s of speech.
    auto theirs = [&] {
        std::istringstream answer(peer.ask("run"));
        double milliseconds = 0, samples = 0;
        answer >> milliseconds >> samples;
        peerSeconds = milliseconds / 1e3;
        peerSpeech = samples / 24000.0;
    };
    // One untimed run of each side first, so that first-run costs stay out of the pairs. It also
    // fills in the two speech lengths printed below.
    ours();
    theirs();
    // getenv returns null for a variable that is not set, which must not reach printf's %s, hence
    // the "unset" in its place.
    const char* waitPolicy = std::getenv("OMP_WAIT_POLICY");
    const char* spinCount = std::getenv("GOMP_SPINCOUNT");
    std::printf("threads %d, pairs %d, OMP_WAIT_POLICY %s, GOMP_SPINCOUNT %s\n", threads, pairs, waitPolicy ? waitPolicy : "unset",
                spinCount ? spinCount : "unset");
    std::printf("mlrt makes %.2f s of speech a run, onnxruntime %.2f s\n", ourSpeech, peerSpeech);
    std::printf("onnxruntime runs the whole network, its STFTs as convolutions (torch 1.13 exports no STFT)\n");
    PairedTimer::Pairs measured;
    for (int i = 0; i < pairs; ++i) {
        double mine = 0;
        // Only our side is clocked here; theirs leaves its own time in peerSeconds. Both have run
        // by the time the pair is added, whichever went first.
        PairedTimer::alternate(i, [&] { mine = PairedTimer::seconds(ours); }, theirs);
        measured.add(mine, peerSeconds);
        // The real-time factor is computing time over speech time, so 6 s for 30 s gives 0.2 and
        // smaller is faster. A ratio below 1 means mlrt was the quicker one in that pair.
        std::printf("pair %d: mlrt %.2f s (real-time factor %.3f), onnxruntime %.2f s (%.3f), ratio %.3f\n", i, mine, mine / ourSpeech,
                    peerSeconds, peerSeconds / peerSpeech, mine / peerSeconds);
    }
    peer.ask("quit");
    // The ratio is the median of the ratios within pairs, where both sides ran close together in
    // time. It can therefore differ slightly from the quotient of the two factors printed beside
    // it.
    std::printf("median: mlrt real-time factor %.3f, onnxruntime %.3f, ratio %.3f\n", PairedTimer::median(measured.ours) / ourSpeech,
                PairedTimer::median(measured.theirs) / peerSpeech, PairedTimer::median(measured.ratios));
    return 0;
}
