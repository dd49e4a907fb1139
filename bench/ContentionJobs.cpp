/*
 * Fills a folder with speech and models, then times one engine at a time on them. prepare() does
 * the first part; run() finds a job by name in the table and calls it with the folder and a thread
 * count. An engine's job loads its model and speech, checks both, and then starts the clock, so
 * loading stays out of the figure. The paths a job reads are those prepare() wrote, so the two
 * must change together. A job that fails has already printed why and returns nothing, whereas the
 * preparing functions return nothing on success and a message on failure.
 */
#include "ContentionJobs.h"

#include "BaseSizedModel.h"
#include "PublishedSizeParakeet.h"
#include "RandomDiarizerModels.h"
#include "SileroVadTestFile.h"
#include "SpeechFixture.h"

#include "marlowave/AsrManager.h"
#include "marlowave/AsrModels.h"
#include "marlowave/ModelNames.h"
#include "marlowave/WavFileReader.h"
#include "marlowave/offline/OfflineDiarizerManager.h"
#include "marlowave/online/DiarizerManager.h"
#include "mlrt/BackendThreadHook.h"
#include "mlrt/CpuBackend.h"
#include "mlrt/JobThreadChoice.h"
#include "mlrt/Model.h"
#include "mlrt/ModelConverters.h"
#include "mlrt/diarisation/DiarisationConverter.h"
#include "mlrt/vad/SileroVadConverter.h"
#include "sottovox/Sottovox.h"

#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace ContentionJobs {

namespace {

using Clock = std::chrono::steady_clock;

// The name the loader looks for, so it never tries to download the model.
const char* const parakeetFolder = "parakeet-tdt-0.6b-v3-coreml";

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returning std::nullopt_t rather than an optional lets the same call end a function that yields a
// double and one that yields an Outcome, and stand as the second arm of a conditional whose first
// arm is an optional.
std::nullopt_t failed(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    return std::nullopt;
}

bool shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Brings the recording to an exact length: whole copies are appended until there are enough
// samples, then the surplus is cut. Twelve seconds need 192,000 samples, so a recording of 80,000
// is copied three times to 240,000 and trimmed. A file that cannot be read gives an empty vector,
// which the jobs test for before they start the clock.
std::vector<float> speech(const fs::path& folder, double seconds)
{
    auto samples = marlowave::WavFileReader::read16kMono((folder / "speech.wav").string());
    if (!samples)
        return {};
    std::vector<float> audio;
    while (double(audio.size()) < seconds * 16000)
        audio.insert(audio.end(), samples.value().begin(), samples.value().end());
    audio.resize(size_t(seconds * 16000));
    return audio;
}

mlrt::ModelConfiguration cpu(int threads)
{
    return mlrt::ModelConfiguration{mlrt::ComputeUnits::cpuOnly, threads};
}

// Returns an Outcome itself instead of going through secondsOf(), because it derives two thread
// counts from the one it is given and has to report them.
std::optional<Outcome> whisperCpp(const fs::path& folder, int threads)
{
    const std::vector<float> audio = speech(folder, 12);
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    mlrt::CpuBackend::required(); // whisper.cpp takes ggml's CPU backend from the registry
    whisper_context* context = whisper_init_from_file_with_params((folder / "base.ggml").c_str(), contextParams);
    if (!context || audio.empty())
        return failed("whisper.cpp could not load its model or the speech");
    const mlrt::JobThreadChoice chosen = mlrt::JobThreadChoice::now(threads); // as the runner
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = chosen.threads.coarse;
    params.language = "en";
    params.token_timestamps = true;
    params.print_progress = false;
    params.temperature_inc = 0.0f; // a random model fails every quality test; one try per window keeps runs short
    // Has to be alive during whisper_full() and still when its tally is read for the outcome, so
    // it belongs in the function's own scope.
    mlrt::BackendThreadHook::Choosing choosing(chosen.threads.fine); // as the runner
    const auto start = Clock::now();
    const int status = whisper_full(context, params, audio.data(), int(audio.size()));
    // Read before whisper_free(), so that releasing the model is not counted.
    const double seconds = since(start);
    whisper_free(context);
    if (status != 0)
        return failed("whisper_full failed");
    return Outcome{seconds, chosen.text() + "; " + choosing.tally().text()};
}

std::optional<double> sottovox(const fs::path& folder, int threads)
{
    sottovox::SottovoxConfig config;
    config.modelFolder = (folder / "sottovox").string();
    config.download = false;
    config.load = true;
    config.verbose = false;
    config.threadCount = threads;
    // The loading happens here, as config.load asks, and so outside the timed part; with download
    // off, the model has to be in the folder already.
    auto engine = sottovox::Sottovox::create(config);
    const std::vector<float> audio = speech(folder, 12);
    if (!engine || audio.empty())
        return failed("Sottovox could not load its model or the speech");
    sottovox::DecodingOptions options;
    options.language = "en";
    options.wordTimestamps = true;
    options.temperatureFallbackCount = 0; // as for whisper.cpp: one try per window
    const auto start = Clock::now();
    auto result = engine.value()->transcribeSampleArray(audio, options);
    return result ? std::optional(since(start)) : failed(result.error().message());
}

std::optional<double> parakeet(const fs::path& folder, int threads)
{
    auto models = marlowave::AsrModels::load((folder / parakeetFolder).string(), cpu(threads), marlowave::AsrModelVersion::v3);
    const std::vector<float> audio = speech(folder, 12);
    if (!models || audio.empty())
        return failed("Parakeet could not load its model or the speech");
    marlowave::ASRConfig config = marlowave::ASRConfig::defaultConfig();
    // The blank takes the first id after the vocabulary: 1,000 entries would use ids 0 to 999 and
    // leave 1,000 for the blank. It must be set before the manager is built from this
    // configuration.
    config.tdtConfig.blankId = int(models->vocabulary.size());
    marlowave::AsrManager manager(config);
    manager.initialize(models.value());
    const auto start = Clock::now();
    auto result = manager.transcribe(audio);
    return result ? std::optional(since(start)) : failed("Parakeet failed");
}

// The VAD's 256 ms chunks over a minute of speech, its state carried from chunk to chunk.
std::optional<double> vad(const fs::path& folder, int threads)
{
    auto model = mlrt::Model::load((folder / "vad/silero-vad-unified-256ms-v6.0.0.mlmodelc").string(), cpu(threads));
    const std::vector<float> audio = speech(folder, 60);
    if (!model || audio.empty())
        return failed("the VAD could not load its model or the speech");
    auto floats = [](std::vector<int64_t> shape) { return mlrt::MultiArray::make(std::move(shape), mlrt::ElementType::float32).value(); };
    // A chunk is 4,160 samples: the loop moves on by 4,096 (256 ms at 16 kHz), so the last 64 of
    // one chunk are also the first 64 of the next.
    mlrt::MultiArray input = floats({1, 4160});
    mlrt::MultiArray hidden = floats({1, 128});
    mlrt::MultiArray cell = floats({1, 128});
    const auto start = Clock::now();
    // Only whole chunks are run. A minute is 960,000 samples, so the last start is 233 * 4,096 =
    // 954,368 and 234 chunks are timed; the 1,472 samples after 958,528 are left out.
    for (size_t at = 0; at + 4160 <= audio.size(); at += 4096) {
        std::copy_n(audio.begin() + std::ptrdiff_t(at), 4160, static_cast<float*>(input.data()));
        mlrt::DictionaryFeatureProvider inputs({{"audio_input", mlrt::FeatureValue(input)}, {"hidden_state", mlrt::FeatureValue(hidden)},
                                                {"cell_state", mlrt::FeatureValue(cell)}});
        auto outputs = model.value().predict(inputs);
        if (!outputs)
            return failed(outputs.error().message);
        // Both states must be replaced before the next pass, which builds its inputs from them;
        // the chunks are therefore a chain and cannot be run side by side.
        hidden = *outputs.value().multiArray("new_hidden_state");
        cell = *outputs.value().multiArray("new_cell_state");
    }
    return since(start);
}

std::optional<double> offlineDiariser(const fs::path& folder, int threads)
{
    using Names = marlowave::ModelNames::OfflineDiarizer;
    const fs::path models = folder / "offline";
    const fs::path repository = models / "speaker-diarization-coreml";
    auto psi = marlowave::OfflineDiarizerModels::loadPLDAPsi(models.string());
    std::vector<mlrt::Model> loaded;
    // The order of this list matters: initialize() below is given the models by index, 0 to 3, so
    // a change here needs the same change there.
    for (const std::string& name : {Names::segmentationPath, Names::fbankPath, Names::embeddingPath, Names::pldaRhoPath}) {
        auto model = mlrt::Model::load((repository / name).string(), cpu(threads));
        if (!model)
            return failed(model.error().message);
        loaded.push_back(model.value());
    }
    const std::vector<float> audio = speech(folder, 30);
    if (!psi || audio.empty())
        return failed("the offline diariser could not load its variances or the speech");
    marlowave::OfflineDiarizerManager manager;
    manager.initialize({loaded[0], loaded[1], loaded[2], loaded[3], psi.value(), 0.0});
    const auto start = Clock::now();
    auto result = manager.process(audio);
    return result ? std::optional(since(start)) : failed(result.failure().description());
}

std::optional<double> onlineDiariser(const fs::path& folder, int threads)
{
    const fs::path repository = folder / "online";
    auto models = marlowave::DiarizerModels::load((repository / "pyannote_segmentation.mlmodelc").string(),
                                                  (repository / "wespeaker_v2.mlmodelc").string(), cpu(threads));
    const std::vector<float> audio = speech(folder, 30);
    if (!models || audio.empty())
        return failed("the online diariser could not load its models or the speech");
    marlowave::DiarizerManager diarizer;
    diarizer.initialize(models.value());
    const auto start = Clock::now();
    auto result = diarizer.diarize(audio, marlowave::DiarizerManager::sampleRate);
    return result ? std::optional(since(start)) : failed(result.error().message);
}

// One 15 s chunk of the published-size network, as the Kokoro benchmark feeds it.
std::optional<double> kokoro(const fs::path& folder, int threads)
{
    auto model = mlrt::Model::load((folder / "kokoro/kokoro_21_15s.mlmodelc").string(), cpu(threads));
    if (!model)
        return failed(model.error().message);
    const int64_t tokens = model.value().modelDescription().input("input_ids")->shape[1];
    const int64_t width = model.value().modelDescription().input("ref_s")->shape[1];
    auto ids = mlrt::MultiArray::make({1, tokens}, mlrt::ElementType::int32).value();
    auto mask = mlrt::MultiArray::make({1, tokens}, mlrt::ElementType::int32).value();
    auto voice = mlrt::MultiArray::make({1, width}, mlrt::ElementType::float32).value();
    auto phases = mlrt::MultiArray::make({1, 9}, mlrt::ElementType::float32).value();
    for (int64_t i = 0; i < tokens; ++i) {
        // The first and last ids are 0; those between stay within 1 to 170 and wrap: i = 24 gives
        // 1 + 168 = 169, and i = 25 gives 1 + 175 % 170 = 6. The pattern is fixed, so runs get the
        // same input.
        ids.setValue(i, i == 0 || i + 1 == tokens ? 0 : double(1 + (i * 7) % 170));
        mask.setValue(i, 1);
    }
    // A fixed pattern between -0.1 and 0.1, as the remainder less 8 lies in -8 to 8. For i = 0 it
    // is -8, giving -0.1; for i = 1 it is 5, giving 0.0625.
    for (int64_t i = 0; i < width; ++i)
        voice.setValue(i, 0.1 * double((i * 13) % 17 - 8) / 8.0);
    const mlrt::DictionaryFeatureProvider inputs({{"input_ids", mlrt::FeatureValue(ids)}, {"attention_mask", mlrt::FeatureValue(mask)},
                                                  {"ref_s", mlrt::FeatureValue(voice)}, {"random_phases", mlrt::FeatureValue(phases)}});
    const auto start = Clock::now();
    auto result = model.value().predict(inputs);
    return result ? std::optional(since(start)) : failed(result.error().message);
}

// The kernel's fair share with nothing of an engine in it: the same count of threads, each a chain of
// dependent arithmetic that never waits for another. An engine can lose no less than this beside the load.
std::optional<double> floorWork(int threads)
{
    // Steps for each thread, not shared out among them: a second thread doubles the work, and the
    // time stays level as long as each has a core to itself.
    constexpr long steps = 150'000'000;
    std::vector<std::thread> workers;
    const auto start = Clock::now();
    for (int t = 0; t < std::max(threads, 1); ++t)
        workers.emplace_back([] {
            double x = 1.0;
            for (long i = 0; i < steps; ++i) {
                // The factor and the addend balance at 1, so x stays about there and drifts
                // neither into overflow nor into the tiny numbers that some processors handle
                // slowly.
                x = x * 0.999999 + 1e-6;
                asm volatile("" : "+x"(x)); // each step waits for the last, and none is left out
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    return since(start);
}

std::optional<double> fairShare(const fs::path&, int threads)
{
    return floorWork(threads);
}

// Ignores the count it is given: this is the share one thread gets beside the load, whatever the
// run asks for.
std::optional<double> fairShareOneThread(const fs::path&, int)
{
    return floorWork(1);
}

struct Job {
    // Both the label that names() lists and the key that run() compares in full, so "floor" does
    // not also match "floor, 1 thread".
    const char* name;
    std::function<std::optional<Outcome>(const fs::path&, int)> run;
};

// A job that keeps the count it is given: its seconds alone.
template <typename Timed>
std::function<std::optional<Outcome>(const fs::path&, int)> secondsOf(Timed timed)
{
    // The callable is captured by value, since the returned function outlives this call. An empty
    // result stays empty; a good one gets an empty text for the chosen counts.
    return [timed](const fs::path& folder, int threads) -> std::optional<Outcome> {
        const std::optional<double> seconds = timed(folder, threads);
        return seconds ? std::optional(Outcome{*seconds, {}}) : std::nullopt;
    };
}

// Built on the first call and kept for the life of the process. The order here is the order
// names() gives, and the floor has to stay first, as the header promises.
const std::vector<Job>& jobs()
{
    static const std::vector<Job> all{{floorJob, secondsOf(fairShare)},
                                      {"floor, 1 thread", secondsOf(fairShareOneThread)},
                                      {"whisper.cpp", whisperCpp},
                                      {"Sottovox", secondsOf(sottovox)},
                                      {"Parakeet", secondsOf(parakeet)},
                                      {"VAD", secondsOf(vad)},
                                      {"offline diariser", secondsOf(offlineDiariser)},
                                      {"online diariser", secondsOf(onlineDiariser)},
                                      {"Kokoro", secondsOf(kokoro)}};
    return all;
}

std::optional<std::string> prepareDiarisers(const fs::path& folder)
{
    writeRandomDiarizerModels(folder / "offline");
    const fs::path checkpoints = folder / "online-checkpoints";
    fs::create_directories(checkpoints);
    if (!shell("/usr/bin/python3 " SCRIVORA_SOURCE_DIR "/tests/marlowave/online/random_diariser.py " + checkpoints.string()))
        return "the diarisers' checkpoints could not be written (Debian's python3-torch is needed)";
    const std::string repository = (folder / "online").string();
    // Both conversions run while the list is built, before the first is tested; if both fail, the
    // first one's message is returned.
    for (mlrt::Status done : {mlrt::DiarisationConverter::convertSegmentation((checkpoints / "segmentation.bin").string(), repository),
                              mlrt::DiarisationConverter::convertEmbedding((checkpoints / "embedding.bin").string(), repository)})
        if (!done)
            return done.error().message;
    return std::nullopt;
}

std::optional<std::string> prepareKokoro(const fs::path& folder)
{
    const fs::path kokoro = folder / "kokoro";
    fs::create_directories(kokoro);
    if (!shell("/usr/bin/python3 " SCRIVORA_SOURCE_DIR "/bench/kokoro_published_model.py " + kokoro.string()))
        return "the Kokoro network could not be written (Debian's python3-torch is needed)";
    if (mlrt::Status converted = mlrt::findModelConverter("kokoro")->convert((kokoro / "kokoro.pth").string(), kokoro.string()); !converted)
        return converted.error().message;
    return std::nullopt;
}

} // namespace

std::vector<std::string> names()
{
    std::vector<std::string> result;
    for (const Job& job : jobs())
        result.push_back(job.name);
    return result;
}

// Stops at the first failure and returns its text; what was written before it stays in the folder.
std::optional<std::string> prepare(const std::string& where)
{
    const fs::path folder(where);
    const std::string sentence = "The quick brown fox jumps over the lazy dog while the morning train leaves the station. ";
    // The global Status tests true when it holds an error, whereas mlrt::Status, used in the
    // helpers above, tests true on success; the checks look alike but mean opposite things.
    if (::Status spoken = SpeechFixture::speak(QString::fromStdString((folder / "speech.wav").string()),
                                               QString::fromStdString(sentence + sentence + sentence), 12.0))
        return spoken->description.toStdString();
    if (std::string written = writeBaseSizedModel((folder / "base.ggml").string(), (folder / "sottovox").string(), 4); !written.empty())
        return written;
    if (!writePublishedSizeParakeet((folder / "parakeet.bin").string(), (folder / parakeetFolder).string(), 6))
        return "the Parakeet model could not be made";
    if (!SileroVadTestFile{}.write((folder / "silero.bin").string()) ||
        !mlrt::SileroVadConverter::convert((folder / "silero.bin").string(), (folder / "vad").string()))
        return "the VAD model could not be made";
    if (auto problem = prepareDiarisers(folder))
        return problem;
    return prepareKokoro(folder);
}

std::optional<Outcome> run(const std::string& name, const std::string& folder, int threads)
{
    // Silences whisper.cpp's log before its model is loaded, so that it does not mix with the
    // messages failed() prints.
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    for (const Job& job : jobs())
        if (name == job.name)
            return job.run(folder, threads);
    return failed("no job named " + name);
}

}
