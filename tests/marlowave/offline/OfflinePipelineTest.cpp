/*
 * Runs the offline diariser from end to end on random-weight models and synthesised speech,
 * through its manager class and its command-line entry point. The suite set-up writes models and
 * recordings once into a temporary folder that the tests share, and the suite tear-down deletes
 * it. As the weights are random, the checks concern form and consistency, such as ordered times,
 * vector sizes, exit codes and messages, not who really spoke when. The last test goes below the
 * manager and feeds hand-made speaker weights to the embedding extractor, to compare one thread
 * with three.
 */
#include "LogRecorder.h"
#include "RandomDiarizerModels.h"
#include "ScriptedModel.h"

#include "marlowave/ArrayAudioSampleSource.h"
#include "marlowave/AudioConverter.h"
#include "marlowave/ModelNames.h"
#include "marlowave/StreamingAudioSourceFactory.h"
#include "marlowave/offline/ExportPayload.h"
#include "marlowave/offline/OfflineDiarizeCommand.h"
#include "marlowave/offline/OfflineDiarizerManager.h"
#include "marlowave/offline/OfflineEmbeddingExtractor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// Runs a command line of the test's own making; true when it exits with 0.
bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Random models, written once, and a WAV of two flite voices taking turns with pauses between them.
class OfflinePipeline : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = new fs::path(fs::temp_directory_path() / ("offline-pipeline-" + std::to_string(getpid())));
        fs::create_directories(*folder / "models");
        writeRandomDiarizerModels(*folder / "models");
        const std::string f = folder->string();
        // The steps build on one another, and && stops at the first that fails, leaving made
        // false. Both voices are brought to 16000 Hz because sox joins inputs only when their
        // rates agree. The result is voice a, 1.5 s of silence, voice b, 1.5 s of silence, then
        // voice a again.
        made = run("flite -voice kal -t 'The first speaker reads a short line of text.' -o " + f + "/a.wav") &&
               run("flite -voice slt -t 'Then the second voice answers with another line.' -o " + f + "/b.wav") &&
               run("sox -R " + f + "/a.wav -r 16000 " + f + "/a16.wav && sox -R " + f + "/b.wav -r 16000 " + f + "/b16.wav") &&
               run("sox -n -r 16000 -c 1 " + f + "/pause.wav trim 0 1.5") &&
               run("sox " + f + "/a16.wav " + f + "/pause.wav " + f + "/b16.wav " + f + "/pause.wav " + f + "/a16.wav " + f +
                   "/two-voices.wav");
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(*folder);
        delete folder;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against
    // missing recordings.
    void SetUp() override { ASSERT_TRUE(made) << "flite or sox failed"; }

    static OfflineDiarizerModels loadModels()
    {
        auto models = OfflineDiarizerModels::load((*folder / "models").string());
        // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
        // function that returns the models.
        EXPECT_TRUE(models) << models.failure().description();
        return models.value();
    }

    static inline fs::path* folder = nullptr;
    static inline bool made = false;
};

}

TEST_F(OfflinePipeline, ATwoVoiceRecordingGivesTimedTurnsASpeakerDatabaseAndAnExport)
{
    OfflineDiarizerConfig config;
    // Half-window steps keep the random embedding network's share of the test short.
    config.segmentation.stepRatio = 0.5;
    config.exportSettings.embeddingsPath = (*folder / "embeddings.json").string();
    OfflineDiarizerManager manager(config);
    manager.initialize(loadModels());
    auto result = manager.processFile((*folder / "two-voices.wav").string());
    ASSERT_TRUE(result) << result.failure().description();
    ASSERT_FALSE(result->segments.empty());
    for (const auto& segment : result->segments) {
        EXPECT_GE(segment.startTimeSeconds, 0.0f);
        EXPECT_LT(segment.startTimeSeconds, segment.endTimeSeconds);
        EXPECT_TRUE(result->speakerDatabase.count(segment.speakerId)) << segment.speakerId;
    }
    const auto& t = result->timings;
    for (double seconds : {t.modelCompilationSeconds, t.audioLoadingSeconds, t.segmentationSeconds, t.embeddingExtractionSeconds,
                           t.speakerClusteringSeconds, t.postProcessingSeconds})
        EXPECT_GE(seconds, 0.0);
    EXPECT_GT(t.audioLoadingSeconds, 0.0);
    // The total covers the three model stages alone; compilation, audio loading and
    // post-processing are left out of the sum.
    EXPECT_DOUBLE_EQ(t.totalInferenceSeconds, t.segmentationSeconds + t.embeddingExtractionSeconds + t.speakerClusteringSeconds);
    std::ifstream in(*config.exportSettings.embeddingsPath);
    std::stringstream text;
    text << in.rdbuf();
    auto exported = ExportPayload::decodeList(text.str());
    ASSERT_TRUE(exported) << exported.error().message;
    ASSERT_FALSE(exported->empty());
    for (const auto& payload : exported.value()) {
        EXPECT_EQ(payload.embedding256.size(), 256u);
        EXPECT_EQ(payload.rho128.size(), 128u);
    }
}

TEST_F(OfflinePipeline, TheCommandPrintsOneLinePerTurnAndRefusesBadArguments)
{
    std::ostringstream out, err;
    // The command takes the repository folder itself, while OfflineDiarizerModels::load and
    // prepareModels take its parent.
    const std::string models = (*folder / "models" / "speaker-diarization-coreml").string();
    const std::string exportPath = (*folder / "command.json").string();
    EXPECT_EQ(runOfflineDiarize({(*folder / "a16.wav").string(), "--models", models, "--export", exportPath}, out, err), 0)
        << err.str();
    auto samples = AudioConverter().resampleAudioFile((*folder / "a16.wav").string());
    ASSERT_TRUE(samples) << samples.error().message;
    const double seconds = double(samples->size()) / 16000;
    std::istringstream lines(out.str());
    std::string line;
    int count = 0;
    // A line is start, tab, end, tab and speaker label, with exactly three decimals in both times;
    // regex_match demands that the whole line fits.
    const std::regex turn(R"((\d+\.\d{3})\t(\d+\.\d{3})\tS\d+)");
    while (std::getline(lines, line)) {
        std::smatch times;
        ASSERT_TRUE(std::regex_match(line, times, turn)) << line;
        EXPECT_LT(std::stod(times[1]), std::stod(times[2])) << line;
        // Rounding to three decimals can print an end up to half a millisecond past the recording:
        // a length of 1.2346 s prints as 1.235.
        EXPECT_LE(std::stod(times[2]), seconds + 5e-4) << "a turn ends with the recording: " << line;
        ++count;
    }
    EXPECT_GT(count, 0);
    EXPECT_TRUE(fs::exists(exportPath));

    // In order: no arguments, no audio file, an option without its value, two audio files, and an
    // unknown option. Such calls give exit code 2 with the usage text, whereas unusable models or
    // audio give 1.
    const std::vector<std::vector<std::string>> bad = {
        {}, {"--models", models}, {"a.wav", "--models"}, {"a.wav", "b.wav", "--models", models}, {"a.wav", "--fast"}};
    for (const auto& arguments : bad) {
        std::ostringstream silent, problem;
        EXPECT_EQ(runOfflineDiarize(arguments, silent, problem), 2);
        EXPECT_NE(problem.str().find("Usage: "), std::string::npos);
    }
}

// A named folder is the one holding the models, as in the online form, and it is only read: the folder
// above it, an empty one or a half-filled one is reported, and nothing is fetched.
TEST_F(OfflinePipeline, TheCommandReadsOnlyTheNamedModelsFolder)
{
    const fs::path empty = *folder / "empty";
    const fs::path half = *folder / "half";
    fs::create_directories(empty);
    fs::create_directories(half);
    // Copying a folder onto an existing one copies its contents, so half becomes a full repository
    // from which the next line takes one model.
    fs::copy(*folder / "models" / "speaker-diarization-coreml", half, fs::copy_options::recursive);
    fs::remove_all(half / "speaker-diarization-offline" / "PldaRho.mlmodelc");
    const std::string wav = (*folder / "a16.wav").string();
    struct Case {
        fs::path models;
        std::string message;
    };
    for (const Case& c : {Case{*folder / "models", "Error: No diarisation models in " + (*folder / "models").string()},
                          Case{empty, "Error: No diarisation models in " + empty.string()},
                          Case{half, "Error: The models folder " + half.string() + " lacks speaker-diarization-offline/PldaRho.mlmodelc\n"},
                          Case{*folder / "nowhere", "Error: No such models folder: " + (*folder / "nowhere").string() + "\n"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(runOfflineDiarize({wav, "--models", c.models.string()}, out, err), 1);
        // rfind with position 0 can match only at the very start, which makes this a starts-with
        // test. The messages that end in a newline thereby fix the whole first line.
        EXPECT_EQ(err.str().rfind(c.message, 0), 0u) << err.str();
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_FALSE(fs::exists(*folder / "models" / "models")) << "nothing downloaded beside the named folder";
}

// An audio file that cannot be read fails with the audio reader's own message, as the online form does.
TEST_F(OfflinePipeline, AnUnreadableFileFailsWithTheAudioReadersMessage)
{
    const std::string models = (*folder / "models" / "speaker-diarization-coreml").string();
    const fs::path text = *folder / "notes.wav";
    std::ofstream(text) << "not audio at all";
    for (const fs::path& file : {*folder / "missing.wav", text}) {
        const StreamingAudioSourceFactory factory;
        // Asking the factory directly yields the expected message, so the test follows the
        // reader's wording and does not repeat it.
        auto direct = factory.make(file.string(), 16000);
        ASSERT_FALSE(direct);
        std::ostringstream out, err;
        EXPECT_EQ(runOfflineDiarize({file.string(), "--models", models}, out, err), 1);
        EXPECT_EQ(err.str(), "Error: " + direct.error().description() + "\n");
        EXPECT_EQ(err.str().find("Processing failed"), std::string::npos) << err.str();
    }
}

TEST_F(OfflinePipeline, ModelsLoadFromTheFolderWithTheirVariances)
{
    LogRecorder log;
    const OfflineDiarizerModels models = loadModels();
    EXPECT_EQ(models.pldaPsi.size(), 128u);
    // The random models' variances are 4 / (i + 1), so index 1 holds 4 / 2 = 2.0.
    EXPECT_DOUBLE_EQ(models.pldaPsi[1], 2.0);
    EXPECT_GT(models.compilationDuration, 0.0);
    OfflineDiarizerManager manager;
    // prepareModels returns its failure, so a false result means success. The second call must
    // find the models in place and log that it skipped the load.
    ASSERT_FALSE(manager.prepareModels((*folder / "models").string()));
    ASSERT_FALSE(manager.prepareModels((*folder / "models").string()));
    const auto debug = log.messages(AppLogger::Level::debug);
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Offline diarizer models already prepared; skipping load"), debug.end());
}

TEST_F(OfflinePipeline, RealEmbeddingsOfWindowsSideBySideEqualTheSequentialOnes)
{
    using Names = ModelNames::OfflineDiarizer;
    const OfflineDiarizerModels models = loadModels();
    const fs::path repository = *folder / "models" / "speaker-diarization-coreml";
    // Loads the two networks, opens the recording and fills a new channel on each call, so the two
    // runs differ in the thread count alone.
    const auto extract = [&](int threads) {
        const auto model = [&](const std::string& path) {
            auto loaded = mlrt::Model::load((repository / path).string(), {mlrt::ComputeUnits::all, threads});
            EXPECT_TRUE(loaded) << loaded.error().message;
            return loaded.value();
        };
        auto extractor = OfflineEmbeddingExtractor::make(model(Names::fbankPath), model(Names::embeddingPath),
                                                         PLDATransform(models.pldaRhoModel, models.pldaPsi), OfflineDiarizerConfig());
        EXPECT_TRUE(extractor) << extractor.failure().description();
        // Without this check the comparison below could pass with both runs working sequentially.
        EXPECT_EQ(extractor->concurrentPredictions(), threads);
        auto opened = StreamingAudioSourceFactory().make((*folder / "two-voices.wav").string(), 16000);
        EXPECT_TRUE(opened) << opened.error().message;
        // Six windows a second apart; each has its own three speakers' spans, so every trunk runs on new audio.
        SegmentationChunkChannel chunks;
        for (int c = 0; c < 6; ++c) {
            std::vector<std::vector<float>> weights(589, std::vector<float>(3, 0.0f));
            // The spans shift with the window index c. For c = 0 the speakers hold frames 0–149,
            // 250–399 and 450–588, with silence between; for c = 5 they hold 0–349, 250–499 and
            // 400–588, so neighbours overlap.
            for (int f = 0; f < 589; ++f) {
                weights[size_t(f)][0] = f < 150 + 40 * c ? 1.0f : 0.0f;
                weights[size_t(f)][1] = f >= 250 && f < 400 + 20 * c ? 1.0f : 0.0f;
                weights[size_t(f)][2] = f >= 450 - 10 * c ? 0.8f : 0.0f;
            }
            chunks.yield({c, double(c), 10.0 / 589, {}, std::move(weights)});
        }
        // The channel is filled and closed before extraction starts, so one thread can be producer
        // first and consumer afterwards.
        chunks.finish();
        auto embeddings = extractor->extractEmbeddings(*opened->source, chunks);
        opened->source->cleanup();
        return embeddings;
    };
    auto sequential = extract(1);
    auto sideBySide = extract(3);
    ASSERT_TRUE(sequential) << sequential.failure().description();
    ASSERT_TRUE(sideBySide) << sideBySide.failure().description();
    ASSERT_EQ(sequential->size(), 18u);
    ASSERT_EQ(sideBySide->size(), 18u);
    for (std::size_t i = 0; i < 18; ++i) {
        const TimedEmbedding& got = sideBySide.value()[i];
        // Six windows of three speakers must come back in window order, then speaker order,
        // however the predictions finish: entry 7 is window 2, speaker 1.
        EXPECT_EQ(got.chunkIndex, int(i / 3)) << i;
        EXPECT_EQ(got.speakerIndex, int(i % 3)) << i;
        // Exact equality with no tolerance, since running predictions side by side may not change
        // a single value.
        EXPECT_EQ(got.embedding256, sequential.value()[i].embedding256) << i;
        EXPECT_EQ(got.rho128, sequential.value()[i].rho128) << i;
    }
}
