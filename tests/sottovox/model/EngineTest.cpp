/*
 * Drives the engine through its own calls: creation from a configuration, loading and unloading,
 * file and array runs, cancellation, voice chunks, batches, language detection and engines that
 * share models. The converted model and the speech file are shared by the whole program, while the
 * engines are made inside each test, so callbacks and changed flags stay with that test. Most
 * checks follow one pattern: callbacks append what the engine reports to local vectors, and after
 * the run these are compared with the expected order.
 */
#include "ConvertedTinyModel.h"

#include "sottovox/AudioProcessor.h"
#include "sottovox/Sottovox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

using namespace sottovox;

namespace {

class EngineTest : public ::testing::Test {
protected:
    // The first call makes the model and the speech for the whole program. A fatal failure here
    // keeps the test body from running, so the tests need not check the model themselves.
    void SetUp() override { ASSERT_EQ(ConvertedTinyModel::shared().problem(), ""); }

    // The common base for engines in these tests: no download, no log output, two threads, CPU
    // only. `load` is left unset, and with a folder given that means the models are loaded at
    // creation. Without a folder the engine starts unloaded.
    static SottovoxConfig config(std::optional<std::string> folder)
    {
        SottovoxConfig config;
        config.modelFolder = std::move(folder);
        config.download = false;
        config.verbose = false;
        config.threadCount = 2;
        config.computeOptions = ModelComputeOptions{mlrt::ComputeUnits::cpuOnly, mlrt::ComputeUnits::cpuOnly,
                                                    mlrt::ComputeUnits::cpuOnly, mlrt::ComputeUnits::cpuOnly};
        return config;
    }
    // Gives back a null pointer if creation fails, after recording the failure; EXPECT is used
    // because ASSERT cannot return a value.
    static std::shared_ptr<Sottovox> loaded()
    {
        auto engine = Sottovox::create(config(ConvertedTinyModel::shared().folder()));
        EXPECT_TRUE(engine) << (engine ? "" : engine.error().message());
        return engine ? engine.value() : nullptr;
    }
    static std::vector<float> speech()
    {
        return AudioProcessor::readAudioSamples(ConvertedTinyModel::shared().speech(), ChannelMode::sumChannels()).value();
    }
    // The fixed phrase of the tiny model, with words: it speaks it when fed its whole prompt.
    static DecodingOptions phrase() { return DecodingOptions{.usePrefillCache = false, .wordTimestamps = true}; }
};

} // namespace

TEST_F(EngineTest, StartUpFollowsTheConfiguration)
{
    const std::string folder = ConvertedTinyModel::shared().folder();
    const std::string noEncoder = ConvertedTinyModel::shared().scratch() + "/no-encoder";
    // Existing files are skipped because the copy may already be there when the test is repeated
    // within one program run, and a plain copy would then fail.
    std::filesystem::copy(folder, noEncoder, std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    // Both models are removed, but the expected message names the encoder, so the case also fixes
    // which missing model is reported first.
    std::filesystem::remove_all(noEncoder + "/AudioEncoder.mlmodelc");
    std::filesystem::remove_all(noEncoder + "/TextDecoder.mlmodelc");

    // One start-up case: `change` edits a configuration that has no folder, and then either
    // `state` holds the state expected after creation or it is empty and `error` holds the start
    // of the expected message.
    struct Case {
        const char* name;
        std::function<void(SottovoxConfig&)> change;
        std::optional<ModelState> state;
        std::string error;
    } cases[] = {
        {"folder, load absent", [&](SottovoxConfig& c) { c.modelFolder = folder; }, ModelState::loaded, ""},
        {"folder, load false", [&](SottovoxConfig& c) { c.modelFolder = folder; c.load = false; }, ModelState::unloaded, ""},
        {"nothing given", [](SottovoxConfig&) {}, ModelState::unloaded, ""},
        {"prewarm without a folder", [](SottovoxConfig& c) { c.prewarm = true; }, std::nullopt, "Model folder is not set."},
        {"folder without an encoder", [&](SottovoxConfig& c) { c.modelFolder = noEncoder; }, std::nullopt,
         "Model file not found at " + noEncoder + "/AudioEncoder.mlmodelc"},
        {"download with no hub", [](SottovoxConfig& c) { c.download = true; }, std::nullopt,
         "Model not found. Please check the model or repo name and try again.\nError: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SottovoxConfig given = config(std::nullopt);
        c.change(given);
        auto engine = Sottovox::create(given, ModelRepositoryAccess::offline(std::nullopt));
        if (!c.state) {
            ASSERT_FALSE(engine);
            // Compares only as many characters as the case gives, since the download message goes
            // on after "Error: " with text that is not fixed here.
            EXPECT_EQ(engine.error().message().substr(0, c.error.size()), c.error);
            continue;
        }
        ASSERT_TRUE(engine) << engine.error().message();
        EXPECT_EQ(engine.value()->modelState(), *c.state);
        // Also holds for the cases without a folder, where both sides are empty.
        EXPECT_EQ(engine.value()->modelFolder, given.modelFolder);
        if (*c.state == ModelState::loaded) {
            ASSERT_TRUE(engine.value()->tokenizer());
            // The decoder and the engine must hold the very same tokenizer object, not two equal
            // ones.
            EXPECT_EQ(engine.value()->textDecoder->tokenizer, engine.value()->tokenizer());
            EXPECT_TRUE(engine.value()->textDecoder->isModelMultilingual);
            EXPECT_EQ(engine.value()->modelVariant(), ModelVariant::base); // an unknown width of a multilingual model
        }
    }
    // `config()` turns `verbose` off, and that must win over the debug level asked for here. The
    // level is read from the shared logger, so it can be checked only after an engine has been
    // created.
    SottovoxConfig quiet = config(std::nullopt);
    quiet.logLevel = Logging::LogLevel::debug;
    ASSERT_TRUE(Sottovox::create(quiet));
    EXPECT_EQ(Logging::shared().logLevel(), Logging::LogLevel::none);
}

TEST_F(EngineTest, ModelStatesOfPrewarmLoadAndUnload)
{
    SottovoxConfig given = config(ConvertedTinyModel::shared().folder());
    // Created without loading, so that the callback is in place before the first change of state.
    given.load = false;
    auto engine = Sottovox::create(given).value();
    std::vector<std::pair<ModelState, ModelState>> seen;
    // Records each change as an old and a new state. In the expected list the new state of one
    // pair is the old state of the next, so a skipped or doubled change breaks the chain.
    engine->modelStateCallback = [&](std::optional<ModelState> old, ModelState now) { seen.emplace_back(*old, now); };
    ASSERT_FALSE(engine->warmUpModels());
    EXPECT_FALSE(engine->textDecoder->model); // a prewarm keeps nothing
    ASSERT_FALSE(engine->loadModelFiles(false));
    engine->unloadAllModels();
    using S = ModelState;
    EXPECT_EQ(seen, (std::vector<std::pair<S, S>>{{S::unloaded, S::prewarming}, {S::prewarming, S::prewarmed},
                                                  {S::prewarmed, S::loading}, {S::loading, S::loaded},
                                                  {S::loaded, S::unloading}, {S::unloading, S::unloaded}}));
    const TranscriptionTimings timings = engine->currentTimings();
    EXPECT_GT(timings.prewarmLoadTime, 0);
    // The loading total covers the prewarm as well, so it cannot be smaller than the prewarm's
    // share.
    EXPECT_GE(timings.modelLoading, timings.prewarmLoadTime);
    EXPECT_FALSE(engine->textDecoder->model);
    EXPECT_TRUE(engine->tokenizer()); // kept, so the next load does not prepare it again

    // A transcription on the unloaded engine loads the models first.
    auto result = engine->transcribeSampleArrayToResult(speech(), phrase());
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(engine->modelState(), ModelState::loaded);
}

TEST_F(EngineTest, AFileRunReportsItsStagesSegmentsAndProgress)
{
    auto engine = loaded();
    std::vector<TranscriptionState> states;
    std::vector<std::int64_t> windows;
    std::mutex mutex;
    engine->transcriptionStateCallback = [&](TranscriptionState state) { states.push_back(state); };
    engine->segmentDiscoveryCallback = [&](const std::vector<TranscriptionSegment>& segments) {
        // The lock lets the callback come from any thread.
        std::lock_guard lock(mutex);
        // One entry per call, holding that call's number of segments. The few seconds of speech
        // fit into one window, so a single entry is expected.
        windows.push_back(std::int64_t(segments.size()));
    };
    // Taken before the run because the engine puts a new object in its place when the run ends;
    // the observer and the later comparison need the old one.
    const std::shared_ptr<Progress> progress = engine->progress();
    std::vector<double> fractions;
    progress->setObserver([&](double fraction) { fractions.push_back(fraction); });

    auto results = engine->transcribeFile(ConvertedTinyModel::shared().speech(), phrase());
    ASSERT_TRUE(results) << results.error().message();
    ASSERT_EQ(results.value().size(), 1u);
    EXPECT_NE(results.value()[0]->text().find("quick brown fox"), std::string::npos);
    EXPECT_EQ(states, (std::vector{TranscriptionState::convertingAudio, TranscriptionState::transcribing,
                                   TranscriptionState::finished}));
    EXPECT_EQ(windows.size(), 1u);
    // Must stop the test here, as `back()` on an empty vector is undefined.
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_NE(engine->progress(), progress); // a finished progress is replaced for the next run
    EXPECT_EQ(engine->progress()->totalUnitCount(), 0);
    EXPECT_GT(engine->currentTimings().audioLoading, 0);

    // Cleared so that only the second run's states are compared. A missing file ends the run while
    // it is still converting audio, so neither `transcribing` nor `finished` may follow.
    states.clear();
    auto missing = engine->transcribeFile("/nowhere/talk.wav", phrase());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Resource path does not exist /nowhere/talk.wav");
    EXPECT_EQ(states, std::vector{TranscriptionState::convertingAudio});
}

TEST_F(EngineTest, AStoppedRunEndsCancelledWithAFreshProgress)
{
    auto engine = loaded();
    std::stop_source stop;
    // The stop is requested before the run begins, so the token is already stopped when the engine
    // first sees it. The run must still end with the cancellation error and replace its progress.
    stop.request_stop();
    const auto before = engine->progress();
    auto cancelled = engine->transcribeSampleArray(speech(), phrase(), {}, {}, stop.get_token());
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), cancellationError());
    EXPECT_NE(engine->progress(), before);

    // Stopped mid-run by the per-token callback.
    std::stop_source midway;
    // The callback returns no decision of its own, so it is the token that ends the run. The
    // return type is spelled out because a lambda returning just `std::nullopt` would get a
    // different type.
    auto stopped = engine->transcribeSampleArray(speech(), phrase(), [&](const TranscriptionProgress&) -> std::optional<bool> {
        midway.request_stop();
        return std::nullopt;
    }, {}, midway.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), cancellationError());
}

TEST_F(EngineTest, LongAudioWithVoiceChunksLandsOnTheWholeTimeLine)
{
    auto engine = loaded();
    const std::vector<float> spoken = speech();
    std::vector<float> audio = spoken;
    // Growing the array to 560000 samples fills the space after the speech with zeros, so the
    // second copy starts at 35 s. The speech must be shorter than that, or the call would cut it.
    audio.resize(560000, 0.0f); // 35 s: speech, silence
    audio.insert(audio.end(), spoken.begin(), spoken.end());
    std::vector<std::int64_t> seeks;
    std::mutex mutex;
    engine->segmentDiscoveryCallback = [&](const std::vector<TranscriptionSegment>& segments) {
        std::lock_guard lock(mutex);
        // Collects the sample offsets from the callback, so that the live reports can be checked
        // as well as the final results.
        for (const TranscriptionSegment& segment : segments)
            seeks.push_back(segment.seek);
    };
    DecodingOptions options = phrase();
    options.chunkingStrategy = ChunkingStrategy::vad;
    auto results = engine->transcribeSampleArray(audio, options);
    ASSERT_TRUE(results) << results.error().message();
    // The exact number of chunks is left open; what counts is that the first starts at 0 and the
    // last well into the file.
    ASSERT_GE(results.value().size(), 2u);
    EXPECT_EQ(results.value()[0]->seekTime(), 0.0f);
    const auto& last = results.value().back();
    ASSERT_TRUE(last->seekTime());
    EXPECT_GT(*last->seekTime(), 20.0f);
    ASSERT_FALSE(last->segments().empty());
    for (const TranscriptionSegment& segment : last->segments()) {
        EXPECT_GE(segment.start, *last->seekTime());
        // Turns the chunk's start from seconds back into samples: 25.0 s becomes 400000. A segment
        // counted from the start of its chunk instead of the file would fall below it.
        EXPECT_GE(segment.seek, std::int64_t(*last->seekTime() * 16000));
    }
    {
        // The block gives the lock back before the next run, whose callback takes the same mutex.
        // The bound of 320000 samples is 20 s, matching the check on the last chunk's start.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(std::any_of(seeks.begin(), seeks.end(), [&](std::int64_t seek) { return seek >= 320000; }));
    }

    // At most one window, the same options run once over the whole array.
    auto single = engine->transcribeSampleArray(spoken, options);
    ASSERT_TRUE(single);
    EXPECT_EQ(single.value().size(), 1u);
    // No start time is set when the audio was not split, which tells this result from a chunk that
    // starts at 0.
    EXPECT_FALSE(single.value()[0]->seekTime());
}

TEST_F(EngineTest, BatchesKeepInputOrderAndRefuseUnbalancedInput)
{
    // This engine has neither models nor a folder to load them from, so getting the messages below
    // shows that the input is checked before any model is needed.
    auto unloadedEngine = Sottovox::create(config(std::nullopt)).value();
    const std::vector<std::vector<float>> three(3, std::vector<float>(16000, 0.0f));
    const auto unbalanced = unloadedEngine->transcribeArrayBatch(three, {DecodingOptions{}, DecodingOptions{}});
    // Three arrays with two options give one error for the whole call, not one per array.
    ASSERT_EQ(unbalanced.size(), 1u);
    EXPECT_EQ(unbalanced[0].error().message(), "The number of audio arrays and decoding options must be balanced.");
    const auto offsets = unloadedEngine->transcribeArrayBatch(three, {DecodingOptions{}, DecodingOptions{}, DecodingOptions{}},
                                                              std::vector<std::int64_t>{0});
    ASSERT_EQ(offsets.size(), 1u);
    EXPECT_EQ(offsets[0].error().message(), "The number of audio arrays and seek offset indexes must be balanced.");
    EXPECT_TRUE(unloadedEngine->transcribeArrayBatch({}, {}).empty());
    // This call gives an empty list, with no error entries in it.
    EXPECT_TRUE(unloadedEngine->transcribeSampleArrays(three, DecodingOptions{.concurrentWorkerCount = -1}).empty());

    auto engine = loaded();
    std::vector<std::vector<float>> arrays;
    const std::vector<float> spoken = speech();
    // Gives every array its own length, 16000 + 1600 * k samples, so the duration in a result
    // tells which input it came from: k = 3 has 20800 samples, which is 1.3 s.
    for (int k = 0; k < 10; ++k)
        arrays.emplace_back(spoken.begin(), spoken.begin() + 16000 + 1600 * k);
    std::set<std::int64_t> windowIds;
    std::mutex mutex;
    DecodingOptions options = phrase();
    // Ten arrays on four workers may finish in any order, yet the outcomes must stand in input
    // order.
    options.concurrentWorkerCount = 4;
    options.sampleLength = 8;
    const auto outcomes = engine->transcribeSampleArraysCollectingErrors(arrays, options, [&](const TranscriptionProgress& p) {
        std::lock_guard lock(mutex);
        // The set is shared by the workers' callbacks, hence the lock.
        windowIds.insert(p.windowId);
        return std::optional<bool>();
    });
    ASSERT_EQ(outcomes.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        ASSERT_TRUE(outcomes[k]) << k << outcomes[k].error().message();
        EXPECT_NEAR(outcomes[k].value()[0]->timings().inputAudioSeconds, 1.0 + 0.1 * k, 1e-6) << k;
    }
    // The ids must run on over the whole batch: were they to start again for each group of four,
    // the highest would be 3 and 9 would not appear.
    EXPECT_EQ(windowIds.count(9), 1u);

    std::vector<TranscriptionState> states;
    engine->transcriptionStateCallback = [&](TranscriptionState state) { states.push_back(state); };
    const auto files = engine->transcribeFiles(
        {ConvertedTinyModel::shared().speech(), "/nowhere/b.wav", ConvertedTinyModel::shared().speech()}, options);
    // The missing file keeps its place in the middle and does not stop the one after it.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(files[0]);
    EXPECT_FALSE(files[1]);
    EXPECT_TRUE(files[2]);
    // The states are reported once for the batch, not once per file, and the batch reaches
    // `finished` although one file failed. A single missing file stops earlier.
    EXPECT_EQ(states, (std::vector{TranscriptionState::convertingAudio, TranscriptionState::transcribing,
                                   TranscriptionState::finished}));
}

TEST_F(EngineTest, LanguageOfTheFirstWindow)
{
    auto engine = loaded();
    auto detected = engine->identifyLanguageOfFile(ConvertedTinyModel::shared().speech());
    ASSERT_TRUE(detected) << detected.error().message();
    EXPECT_EQ(detected.value().first, "en");
    EXPECT_FALSE(detected.value().second.empty());
    EXPECT_EQ(engine->identifyLanguageOfFile("/nowhere/x.wav").error().message(), "Resource path does not exist /nowhere/x.wav");

    // Changes the loaded decoder in place, so it must come after the successful detection above.
    // The decoder belongs to this test's engine, and other tests load their own.
    engine->textDecoder->isModelMultilingual = false;
    EXPECT_EQ(engine->identifyLanguageOfSamples(speech()).error().message(), "Language detection not supported for this model");
}

// Engines over one engine's models transcribe side by side with the held weights, each reporting to its own
// callbacks, and hear what the engine hears alone.
TEST_F(EngineTest, EnginesSharingModelsTranscribeSideBySide)
{
    auto engine = loaded();
    auto alone = engine->transcribeFile(ConvertedTinyModel::shared().speech(), phrase());
    ASSERT_TRUE(alone) << alone.error().message();
    // The text of a run without any neighbours is the reference for the parallel runs.
    const std::string expected = alone.value()[0]->text();

    constexpr int count = 3;
    std::vector<std::shared_ptr<Sottovox>> twins;
    // Sized before the threads start, so the vector does not move and each engine writes to its
    // own element without a lock.
    std::vector<std::vector<TranscriptionState>> states(count);
    for (int i = 0; i < count; ++i) {
        twins.push_back(engine->sharingModels());
        EXPECT_EQ(twins[i]->modelState(), ModelState::loaded);
        // The decoder is the same object, while the progress below must be separate, or the runs
        // would report into each other.
        EXPECT_EQ(twins[i]->textDecoder, engine->textDecoder);
        EXPECT_NE(twins[i]->progress(), engine->progress());
        // The index is captured by value because the callback runs after the loop has moved on.
        twins[i]->transcriptionStateCallback = [&states, i](TranscriptionState state) { states[i].push_back(state); };
    }
    // Filled with an error at first, so a slot that no thread writes fails the check below instead
    // of passing as a result.
    std::vector<Sottovox::Outcome> outcomes(count, Sottovox::Outcome(cancellationError()));
    {
        // The threads join when this vector is destroyed at the end of the block, so the outcomes
        // are complete before they are read.
        std::vector<std::jthread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back(
                [&, i] { outcomes[i] = twins[i]->transcribeFile(ConvertedTinyModel::shared().speech(), phrase()); });
    }
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(outcomes[i]) << outcomes[i].error().message();
        EXPECT_EQ(outcomes[i].value()[0]->text(), expected);
        EXPECT_EQ(states[i], (std::vector{TranscriptionState::convertingAudio, TranscriptionState::transcribing,
                                          TranscriptionState::finished}));
    }
}
