/*
 * Tests voice detection on three levels. A scripted model records its inputs, which shows how
 * audio is cut into chunks of 4096 samples and how context and state pass from one chunk to the
 * next. A tiny converted model then runs the real graph, and whole-audio results are compared with
 * chunks chained by hand. Last, a fake hub serves the model file, to test downloading, loading
 * from the folder and recovery from a corrupted one.
 */
#include "FakeHub.h"
#include "FileBytes.h"
#include "LogRecorder.h"
#include "ScriptedVadModel.h"
#include "ScopedPin.h"
#include "SileroVadTestFile.h"
#include "TempFolder.h"

#include "marlowave/ModelNames.h"
#include "marlowave/VadError.h"
#include "marlowave/VadManager.h"

#include <mlrt/ModelConverters.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// The model's input is one row: 64 samples of context, then the chunk. These two helpers split it
// at that point.
std::vector<float> chunkOf(const ScriptedVadModel::Call& call) { return {call.audio.begin() + 64, call.audio.end()}; }
std::vector<float> contextOf(const ScriptedVadModel::Call& call) { return {call.audio.begin(), call.audio.begin() + 64}; }

TEST(VadChunks, ChunksAreCutOrExtendedAndStateIsCarried)
{
    ScriptedVadModel script;
    VadManager manager(VadConfig{}, script.make());
    EXPECT_TRUE(manager.isAvailable());

    // No audio means no chunks, so the result is an empty list and the model is never run.
    auto none = manager.processAudio({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(script.calls().empty());

    // One sample more than a chunk forces a second, nearly empty one. Each value is different and
    // exact as a float, since it is a whole number divided by a power of two, so the plain
    // comparisons below can tell samples apart.
    std::vector<float> audio(4097);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = float(i) / 8192.0f;
    auto results = manager.processAudio(audio);
    ASSERT_TRUE(results) << results.error().message;
    ASSERT_EQ(results->size(), 2u);
    auto calls = script.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The first chunk has nothing before it, so its context and both states are zeros.
    EXPECT_EQ(contextOf(calls[0]), std::vector<float>(64, 0.0f));
    EXPECT_EQ(calls[0].hidden, std::vector<float>(128, 0.0f));
    EXPECT_EQ(calls[0].cell, std::vector<float>(128, 0.0f));
    EXPECT_EQ(chunkOf(calls[0]), std::vector<float>(audio.begin(), audio.begin() + 4096));
    // The second context is the last 64 samples of the first chunk, 4032 to 4095. The scripted
    // hidden state shows the carrying too: it goes in as 0, comes out as 1, goes in again and ends
    // as 2.
    EXPECT_EQ(contextOf(calls[1]), std::vector<float>(audio.begin() + 4032, audio.begin() + 4096));
    EXPECT_EQ(calls[1].hidden, std::vector<float>(128, 1.0f));
    // The lone sample, 4096 / 8192 = 0.5, is repeated to fill the whole chunk.
    EXPECT_EQ(chunkOf(calls[1]), std::vector<float>(4096, audio.back()));
    EXPECT_EQ(results->at(1).outputState.hiddenState, std::vector<float>(128, 2.0f));

    std::vector<float> short4000(audio.begin(), audio.begin() + 4000);
    auto extended = manager.processChunk(short4000, std::nullopt);
    ASSERT_TRUE(extended);
    std::vector<float> expected = short4000;
    // The last sample is repeated 96 times, from 4000 up to 4096.
    expected.resize(4096, short4000.back());
    EXPECT_EQ(chunkOf(script.calls().back()), expected);
    // The next context is cut from the extended chunk, not from the samples given, so here all 64
    // values are copies of the last sample.
    EXPECT_EQ(extended->outputState.context, std::vector<float>(expected.end() - 64, expected.end()));

    AudioBuffer buffer{AudioFormat{}, 4097, audio};
    auto buffered = manager.processBuffer(buffer);
    ASSERT_TRUE(buffered) << buffered.error().message;
    ASSERT_EQ(buffered->size(), 2u);
    EXPECT_EQ(chunkOf(script.calls().back()), std::vector<float>(4096, audio.back()));

    // With no last sample to repeat, an empty chunk is filled with zeros and still runs the model,
    // unlike empty audio given to processAudio.
    ASSERT_TRUE(manager.processChunk({}, std::nullopt));
    EXPECT_EQ(chunkOf(script.calls().back()), std::vector<float>(4096, 0.0f));
    ASSERT_TRUE(manager.processChunk(std::vector<float>(5000, 0.25f), std::nullopt));
    EXPECT_EQ(chunkOf(script.calls().back()), std::vector<float>(4096, 0.25f));
}

TEST(VadChunks, AProbabilityAtTheThresholdIsVoice)
{
    VadManager manager(VadConfig{}, ScriptedVadModel{}.make());
    // The scripted probability follows the chunk's value. The two floats lie so close that
    // EXPECT_FLOAT_EQ would accept either, so the voice flag is what shows that the threshold
    // itself counts as voice.
    for (const auto& [probability, active] : {std::pair{0.85f, true}, std::pair{0.8499999f, false}}) {
        auto result = manager.processChunk(std::vector<float>(4096, probability), std::nullopt);
        ASSERT_TRUE(result);
        EXPECT_FLOAT_EQ(result->probability, probability);
        EXPECT_EQ(result->isVoiceActive, active) << probability;
        EXPECT_GE(result->processingTime, 0.0);
    }
}

TEST(VadChunks, OutputsAreFoundByNameInAnyLetterCaseOrTheErrorSaysWhichIsMissing)
{
    using Kind = VadError::Case;
    EXPECT_EQ((VadError{Kind::notInitialized, ""}.toError().message), "VAD system not initialized");
    EXPECT_EQ((VadError{Kind::modelLoadingFailed, ""}.toError().message), "Failed to load VAD model");
    EXPECT_EQ((VadError{Kind::modelProcessingFailed, "x"}.toError().message), "Model processing failed: x");

    // The names differ in letter case and have extra text before or after the expected part, and
    // each output must still be found.
    ScriptedVadModel renamed;
    renamed.probabilityName = "Out_VAD_Output";
    renamed.hiddenName = "NEW_HIDDEN_STATE_0";
    renamed.cellName = "lstm_New_Cell_State";
    VadManager manager(VadConfig{}, renamed.make());
    auto result = manager.processChunk(std::vector<float>(4096, 0.5f), std::nullopt);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_FLOAT_EQ(result->probability, 0.5f);
    EXPECT_EQ(result->outputState.hiddenState, std::vector<float>(128, 1.0f));

    // One way to break the script, with the line expected in the error log and the exact message
    // the caller gets.
    struct Case {
        const char* missing;
        const char* logged;
        const char* message;
    };
    const Case cases[] = {
        {"probability", "No vad output found", "Model processing failed: Model processing failed: No VAD output"},
        {"hidden", "No new hidden state output found", "Model processing failed: Model processing failed: No new hidden state output"},
        {"cell", "No new cell state output found", "Model processing failed: Model processing failed: No new cell state output"},
        {"prediction", "Model processing failed: scripted prediction failure", "Model processing failed: scripted prediction failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        ScriptedVadModel broken;
        // Held as a std::string so that == compares the text; between two char pointers it would
        // compare addresses.
        const std::string missing = c.missing;
        broken.omitProbability = missing == "probability";
        broken.omitHidden = missing == "hidden";
        broken.omitCell = missing == "cell";
        broken.failPrediction = missing == "prediction";
        VadManager failing(VadConfig{}, broken.make());
        // The recorder has to exist before the audio is processed, or the error lines would be
        // missed.
        LogRecorder log;
        auto failed = failing.processAudio(std::vector<float>(3 * 4096, 0.9f));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, c.message);
        EXPECT_EQ(failed.error().kind, Error::Kind::modelProcessing);
        // The audio holds three chunks but the model ran once: the first failure ends the whole
        // run. The script still sees the calls of the model it made.
        EXPECT_EQ(broken.calls().size(), 1u);
        const auto errors = log.messages(AppLogger::Level::error);
        EXPECT_NE(std::find(errors.begin(), errors.end(), c.logged), errors.end());
    }
}

// A tiny Silero VAD model in the published layout, converted and loaded as users get it.
mlrt::Model convertedTinyModel(const TempFolder& folder)
{
    // EXPECT is used because ASSERT needs a function that returns void, and this one returns the
    // model.
    EXPECT_TRUE(SileroVadTestFile{}.write(folder.file("published.bin")));
    const mlrt::ModelConverter* converter = mlrt::findModelConverter("silero-vad");
    EXPECT_NE(converter, nullptr);
    EXPECT_TRUE(converter->convert(folder.file("published.bin"), folder.path().string()));
    // One thread: the graph is small, and spinning workers only wait on a busy machine.
    return mlrt::Model::load(folder.file(ModelNames::VAD::sileroVadFile), {mlrt::ComputeUnits::cpuOnly, 1}).value();
}

TEST(VadTinyModel, OneResultPerChunkWithTheStateCarried)
{
    TempFolder folder;
    VadManager manager(VadConfig{}, convertedTinyModel(folder));
    // Three full chunks and 5 samples make 12293, so a fourth, extended chunk is expected.
    std::vector<float> audio(3 * 4096 + 5);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.5f * std::sin(float(i) * 0.05f) * (i % 3000 < 1500 ? 1.0f : 0.1f);
    auto results = manager.processAudio(audio);
    ASSERT_TRUE(results) << results.error().message;
    ASSERT_EQ(results->size(), 4u);

    // Starts with no state and hands each result's state to the next call, which must repeat what
    // processAudio did by itself.
    std::optional<VadState> state;
    for (size_t i = 0; i < results->size(); ++i) {
        // The last chunk starts at 12288, where min gives 12293 - 12288 = 5 samples and keeps the
        // span inside the audio.
        const std::span<const float> chunk = std::span<const float>(audio).subspan(i * 4096, std::min<size_t>(4096, audio.size() - i * 4096));
        auto chained = manager.processChunk(chunk, state);
        ASSERT_TRUE(chained);
        const VadResult& result = results->at(i);
        EXPECT_GE(result.probability, 0.0f);
        EXPECT_LE(result.probability, 1.0f);
        EXPECT_EQ(result.probability, chained->probability) << i;
        EXPECT_EQ(result.outputState.hiddenState, chained->outputState.hiddenState) << i;
        EXPECT_NE(result.outputState.hiddenState, std::vector<float>(128, 0.0f));
        state = chained->outputState;
    }
    // The second chunk again, this time without the first one's state. A different hidden state
    // proves that the carried state has an effect, so the equal values above mean something.
    auto fresh = manager.processChunk(std::span<const float>(audio).subspan(4096, 4096), std::nullopt);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->outputState.hiddenState, results->at(1).outputState.hiddenState);
}

// Each test starts with an emptied hub that offers one tiny model file, and with a base folder
// that is removed afterwards. The same file is both served and pinned.
class VadModelLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        hub.reset();
        fs::create_directories(base);
        ASSERT_TRUE(SileroVadTestFile{}.write((base / "published.bin").string()));
        hub.addFile("ggml-org/whisper-vad/ggml-silero-v6.2.0.bin", fileBytes((base / "published.bin").string()));
        // The pin is given the file's path, so it is made after the file is written; being
        // optional lets it wait until then. It is released with the fixture, after TearDown.
        pin.emplace(Repo::vad, (base / "published.bin").string());
    }
    void TearDown() override { fs::remove_all(base); }

    std::optional<ScopedPin> pin;

    long fetches() const
    {
        const auto paths = hub.requestedPaths();
        // Counts requests for exactly the model's path, so other requests to the shared hub don't
        // change the number.
        return std::count(paths.begin(), paths.end(), "/ggml-org/whisper-vad/resolve/main/ggml-silero-v6.2.0.bin");
    }

    FakeHub& hub = FakeHub::shared();
    fs::path base = fs::path(std::getenv("HOME")) / "vad-base";
    // Built from base, so it must stay declared after it: members are initialised in the order of
    // declaration.
    fs::path repoFolder = base / "Models/silero-vad-coreml";
};

TEST_F(VadModelLoading, DownloadsOnceThenLoadsFromTheFolder)
{
    auto first = VadManager::create(VadConfig{}, base.string());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(first.value()->isAvailable());
    EXPECT_TRUE(fs::exists(repoFolder / ModelNames::VAD::sileroVadFile / "coremldata.bin"));
    auto second = VadManager::create(VadConfig{}, base.string());
    ASSERT_TRUE(second) << second.error().message;
    // Still one request after two creations, so the second was served from the folder.
    EXPECT_EQ(fetches(), 1);
    EXPECT_EQ(VadManager::defaultBaseDirectory(), (fs::path(std::getenv("XDG_DATA_HOME")) / "Marlowave").string());
}

TEST_F(VadModelLoading, ACorruptedFolderIsPurgedAndDownloadedOnce)
{
    fs::create_directories(repoFolder / ModelNames::VAD::sileroVadFile);
    // The file is there under the right name but holds plain text, so the failure comes from
    // loading it and not from finding it missing.
    std::ofstream(repoFolder / ModelNames::VAD::sileroVadFile / "coremldata.bin") << "not a model";
    LogRecorder log;
    auto manager = VadManager::create(VadConfig{}, base.string());
    ASSERT_TRUE(manager) << manager.error().message;
    EXPECT_EQ(fetches(), 1);
    std::vector<std::string> lines;
    // Other parts write to the log as well; only the manager's own lines are kept, so their order
    // can be checked by index.
    for (const auto& record : log.records())
        if (record.category == "VadManager")
            lines.push_back(record.message);
    // ASSERT stops the test here if there are too few lines, since the checks below index up to 3.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("First load failed: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Deleting cache and re-downloading…");
    EXPECT_EQ(lines[2], "VAD model loaded successfully");
    // The time taken varies, so only the start of the line and the closing unit are compared.
    EXPECT_EQ(lines[3].rfind("VAD system initialized in ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[3].back(), 's');
}

TEST_F(VadModelLoading, ASecondFailureIsPassedOn)
{
    // Takes away the file SetUp had offered, so the download after the first failed load fails
    // too.
    hub.reset();
    // The empty folder gives the first load something to fail on. Finding it gone afterwards shows
    // that it was deleted and that the failed download left none in its place.
    fs::create_directories(repoFolder);
    auto manager = VadManager::create(VadConfig{}, base.string());
    ASSERT_FALSE(manager);
    EXPECT_FALSE(fs::exists(repoFolder));
    EXPECT_NE(manager.error().message.find("ggml-silero-v6.2.0.bin"), std::string::npos) << manager.error().message;
}

}
