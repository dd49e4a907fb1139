/*
 * Runs speech recognition from end to end on a tiny Parakeet model. The suite writes and converts
 * the model once into a folder under HOME, and each test then loads it afresh. Some tests call
 * AsrManager in process, while others start the command-line tool on a WAV file and read what it
 * prints. The weights carry no real speech knowledge, so the checks look at times, ranges, exit
 * codes and fixed output text, not at the words recognised.
 */
#include "ParakeetTestFile.h"
#include "ScopedEnvironment.h"

#include <marlowave/AsrManager.h>
#include <marlowave/AsrModels.h>
#include <marlowave/AudioWAV.h>

#include <mlrt/parakeet/ParakeetConverter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// Tones that come and go, so the random model has something other than silence to decode.
std::vector<float> tones(std::size_t count)
{
    std::vector<float> samples(count);
    // The pitch changes every 8000 samples through five steps, and the loudness every 12000:
    // samples 0 to 11999 peak at 0.03, samples 12000 to 35999 at 0.3, then it repeats.
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = float(0.3 * std::sin(double(i) * (0.05 + 0.02 * double((i / 8000) % 5))) * ((i / 12000) % 3 ? 1.0 : 0.1));
    return samples;
}

class TinyParakeet : public ::testing::Test {
protected:
    // Conversion runs once for the suite, so the folder path has to be static. Tests that alter
    // the model must work on a copy, or the tests after them would load the altered one.
    static void SetUpTestSuite()
    {
        const fs::path root = fs::path(std::getenv("HOME")) / "tiny-parakeet";
        folder = (root / "parakeet-tdt-0.6b-v3-coreml").string();
        fs::create_directories(root);
        ParakeetTestFile file;
        file.weightType = GGML_TYPE_F16;
        const std::string source = (root / "tiny.bin").string();
        ASSERT_TRUE(file.write(source));
        ASSERT_TRUE(mlrt::ParakeetConverter::convert(source, folder));
    }

    void SetUp() override
    {
        // Compute units default differently under CI; these tests want the ordinary default.
        ScopedEnvironment environment{{"CI", std::nullopt}};
        // The variable is unset only until SetUp returns, so the default configuration has to be
        // read and the models loaded within this scope.
        mlrt::ModelConfiguration oneThread = AsrModels::defaultConfiguration();
        oneThread.threadCount = 1;
        auto loaded = AsrModels::load(folder, oneThread, AsrModelVersion::v3);
        ASSERT_TRUE(loaded) << loaded.error().description();
        models = loaded.value();
        // Piece ids run from 0 to 15, so the vocabulary's size, 16, is the blank's id.
        config.tdtConfig.blankId = int(models->vocabulary.size()); // the tiny model's blank follows its 16 pieces
    }

    static inline std::string folder;
    std::optional<AsrModels> models;
    ASRConfig config;
};

}

TEST_F(TinyParakeet, RecognisesOnePassAndWindowsWithOrderedTimes)
{
    AsrManager manager(config);
    manager.initialize(*models);
    // At 16000 samples a second these last 3 s and 16.25 s.
    for (std::size_t samples : {48000u, 260000u}) {
        auto result = manager.transcribe(tones(samples));
        ASSERT_TRUE(result) << result.error().description();
        EXPECT_DOUBLE_EQ(result->duration, double(samples) / 16000.0);
        ASSERT_TRUE(result->tokenTimings);
        // Starting from 0 also rules out a negative first start. Two tokens may start at the same
        // time, but each must end after it starts.
        double previous = 0;
        for (const TokenTiming& timing : *result->tokenTimings) {
            EXPECT_GE(timing.startTime, previous);
            EXPECT_GT(timing.endTime, timing.startTime);
            EXPECT_LT(timing.startTime, result->duration);
            EXPECT_GE(timing.confidence, 0.0f);
            EXPECT_LE(timing.confidence, 1.0f);
            previous = timing.startTime;
        }
        EXPECT_GE(result->confidence, 0.1f);
        EXPECT_LE(result->confidence, 1.0f);
    }
}

// The thread count the tool's --threads and the app's configuration give reaches every network.
TEST_F(TinyParakeet, EveryNetworkRunsOnTheConfiguredThreadCount)
{
    for (int threads : {1, 3}) {
        mlrt::ModelConfiguration configuration = AsrModels::defaultConfiguration();
        configuration.threadCount = threads;
        auto loaded = AsrModels::load(folder, configuration, AsrModelVersion::v3);
        ASSERT_TRUE(loaded) << loaded.error().description();
        for (const mlrt::Model* model : {&loaded->preprocessor, &loaded->encoder, &loaded->decoder, &loaded->joint})
            EXPECT_EQ(model->threadCount(), threads);
    }
}

TEST_F(TinyParakeet, ToolPrintsPiecesFromAWavFile)
{
    // 490000 samples last 30.625 s, so the tool has one full piece of 30 s and a rest of 10000
    // samples, or 0.625 s. Printed with two decimals the end reads 30.62.
    auto bytes = AudioWAV::makeWavData(tones(490000), 16000);
    ASSERT_TRUE(bytes);
    const std::string wav = (fs::path(std::getenv("HOME")) / "tones.wav").string();
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    const std::string command = std::string(MARLOWAVE_ASR) + " " + wav + " --models " + folder + " --threads 1 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Reading goes on until fread returns 0 at the end of the output. Only then is pclose called,
    // so the tool can't stall on a full pipe or lose its reader early.
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // pclose gives the wait status, which is 0 only when the command ended normally with exit code
    // 0. Since stderr was joined to the output, a failure shows the tool's own message.
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find("[0.00 - 30.00]"), std::string::npos) << output;
    EXPECT_NE(output.find("[30.00 - 30.62]"), std::string::npos) << "the short last piece is recognised: " << output;
}

// The performance monitor measures each piece of a flite recording and its summary follows the text.
TEST_F(TinyParakeet, ToolPrintsTheMonitorsSummaryWithMetrics)
{
    const fs::path home = std::getenv("HOME");
    const std::string speech = (home / "speech.wav").string();
    const std::string wav = (home / "speech16k.wav").string();
    // The shell's && makes the result 0 only if both programs succeed. sox turns the speech into
    // 16 kHz, mono, 16-bit samples, and -R keeps its dithering the same from run to run.
    ASSERT_EQ(std::system(("flite -voice slt -t 'The harbour was quiet when the boats came back.' -o '" + speech +
                           "' && sox -R '" + speech + "' -r 16000 -c 1 -b 16 '" + wav + "'").c_str()),
              0);
    // The empty string runs the tool without --stream, and the same summary is expected both ways.
    for (const std::string& mode : {std::string(), std::string(" --stream")}) {
        SCOPED_TRACE(mode);
        // stderr is dropped here, so the summary has to arrive on standard output to be found.
        const std::string command = std::string(MARLOWAVE_ASR) + " " + wav + " --models " + folder + " --threads 1 --metrics" + mode + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << output;
        const std::size_t summary = output.find("Aggregated Metrics (1 samples):\n- Average RTFx: ");
        ASSERT_NE(summary, std::string::npos) << output;
        // Searching from the summary's position keeps a like phrase in the transcript from
        // matching. The measured numbers vary from run to run, so only the text around them is
        // compared.
        EXPECT_NE(output.find("x real-time\n- Average Processing Time: ", summary), std::string::npos) << output;
        EXPECT_NE(output.find("s\n- Max Memory Usage: ", summary), std::string::npos) << output;
        EXPECT_GT(summary, 0u) << "the transcript comes first";
    }
}

// A folder of converted models under a name of the user's is read as it is, wherever it lies; one that
// lacks a piece says which, and nothing is downloaded in its place.
TEST_F(TinyParakeet, ToolReadsAModelsFolderOfAnyName)
{
    const fs::path home = std::getenv("HOME");
    const fs::path mine = home / "elsewhere" / "my models";
    // Leftovers of an earlier run are cleared first, because the last check expects the parent to
    // hold this one folder and nothing else.
    fs::remove_all(mine.parent_path());
    fs::create_directories(mine.parent_path());
    fs::copy(folder, mine, fs::copy_options::recursive);
    auto bytes = AudioWAV::makeWavData(tones(48000), 16000);
    ASSERT_TRUE(bytes);
    const std::string wav = (home / "short-tones.wav").string();
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    // The lambda captures by reference and rebuilds the command at each call, so both runs differ
    // only in what the folder holds. The quotes around the path are needed for the space in its
    // name.
    const auto run = [&] {
        const std::string command = "REGISTRY_URL=http://127.0.0.1:9 " + std::string(MARLOWAVE_ASR) + " " + wav + " --models '" +
                                    mine.string() + "' --threads 1 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        std::string output;
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        return std::make_pair(pclose(pipe), output);
    };
    const auto [status, output] = run();
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[0.00 - 3.00]"), std::string::npos) << output;

    // Two pieces are removed, a model folder and a plain file, to show that one message lists
    // everything that is absent and not just the first find.
    fs::remove_all(mine / "JointDecision.mlmodelc");
    fs::remove(mine / "parakeet_vocab.json");
    const auto [lacking, said] = run();
    EXPECT_NE(lacking, 0);
    EXPECT_NE(said.find("The models folder " + mine.string() + " lacks JointDecision.mlmodelc, parakeet_vocab.json"), std::string::npos)
        << said;
    // Directory order is unspecified, but with a single expected entry the comparison doesn't
    // depend on it.
    std::vector<fs::path> beside;
    for (const auto& entry : fs::directory_iterator(mine.parent_path()))
        beside.push_back(entry.path().filename());
    EXPECT_EQ(beside, std::vector<fs::path>{"my models"}) << "nothing was made beside it";
}
