/*
 * Runs the embedding extractor against scripted models that stand in for the real ones and count
 * their calls. Segmentation weights and synthetic audio go in; each speaker heard in a chunk comes
 * out as a timed embedding with its PLDA projection. Some tests take the whole path through
 * extractEmbeddingsFromSegmentation, while the mask test drives its two stages by hand:
 * embedWindow for one window, then absorb, which collects the results and projects them in
 * batches. Others check PLDATransform alone. The last ones compare concurrent with sequential
 * extraction, where order, values and failures must not depend on the threads.
 */
#include "ScriptedDiarizer.h"

#include "marlowave/offline/OfflineEmbeddingExtractor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace marlowave;

namespace {

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot be used in a
// function that returns one.
OfflineEmbeddingExtractor extractorFor(const OfflineDiarizerModels& models, OfflineDiarizerConfig config = ScriptedDiarizer::config())
{
    auto made = OfflineEmbeddingExtractor::make(models.fbankModel, models.embeddingModel,
                                                PLDATransform(models.pldaRhoModel, models.pldaPsi), std::move(config));
    EXPECT_TRUE(made) << made.failure().description();
    return made.value();
}

// Makes one row per frame with a column for each of three speakers. The pair at position s gives
// speaker s's first and last active frame, both included. A pair such as {1, 0} covers no frame
// and keeps that speaker silent, as does leaving the pair out, so at most three pairs fit.
std::vector<std::vector<float>> weights(int frames, std::vector<std::pair<int, int>> activeRanges)
{
    std::vector<std::vector<float>> rows(size_t(frames), std::vector<float>(3, 0.0f));
    for (std::size_t s = 0; s < activeRanges.size(); ++s)
        for (int f = activeRanges[s].first; f <= activeRanges[s].second; ++f)
            rows[size_t(f)][s] = 1.0f;
    return rows;
}

// Voice A (50 Hz) all through.
std::vector<float> voice(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = float(0.5 * std::sin(2 * M_PI * 50 * double(i) / ScriptedDiarizer::sampleRate));
    return samples;
}

}

TEST(EmbeddingExtractor, ReadsItsShapesFromTheModels)
{
    const OfflineDiarizerModels models = ScriptedDiarizer().models();
    OfflineDiarizerConfig config = ScriptedDiarizer::config();
    // Twice the 32 that the configuration's validation allows; the extractor still reports a limit
    // of 32 below.
    config.embedding.batchSize = 64;
    const OfflineEmbeddingExtractor extractor = extractorFor(models, config);
    EXPECT_EQ(extractor.fbankInputShape(), (std::vector<std::int64_t>{1, 1, 1000}));
    EXPECT_EQ(extractor.audioSampleCount(), 1000);
    EXPECT_EQ(extractor.weightInputShape(), (std::vector<std::int64_t>{1, 5}));
    EXPECT_EQ(extractor.weightFrameCount(), 5);
    EXPECT_EQ(extractor.modelBatchLimit(), 32);
}

TEST(EmbeddingExtractor, ModelsWithoutTheirFeaturesAreRefusedInOrder)
{
    // Builds a model from declared features alone. Its prediction returns an empty set of outputs,
    // so the cases differ only in what the models declare.
    const auto model = [](std::vector<mlrt::FeatureDescription> inputs, std::vector<mlrt::FeatureDescription> outputs) {
        return ScriptedModel({"test", std::move(inputs), std::move(outputs)},
                             [](const mlrt::FeatureProvider&, int) {
                                 return mlrt::Result<mlrt::DictionaryFeatureProvider>(mlrt::DictionaryFeatureProvider());
                             }).model;
    };
    const auto audio = floatFeature("audio", {1, 1, 1000});
    const auto features = floatFeature("fbank_features", {1, 5, 2});
    const auto weightsInput = floatFeature("weights", {1, 5});
    const auto embedding = floatFeature("embedding", {1, 256});
    const auto other = floatFeature("other", {1});
    struct Case {
        mlrt::Model fbank;
        mlrt::Model embedding;
        std::string message;
    };
    // Each row passes the checks of the rows before it and fails the next one. The first lacks
    // everything, yet only the missing audio input is reported; the order is FBANK input, FBANK
    // output, then the embedding model's features, weights and output.
    const Case cases[] = {
        {model({other}, {other}), model({other}, {other}),
         "Processing failed: FBANK model is missing `audio` multiarray input; required for offline pipeline"},
        {model({audio}, {other}), model({other}, {other}), "Processing failed: FBANK model missing `fbank_features` multiarray output"},
        {model({audio}, {features}), model({weightsInput}, {other}),
         "Processing failed: Embedding model missing `fbank_features` multiarray input"},
        {model({audio}, {features}), model({features}, {embedding}), "Processing failed: Embedding model missing `weights` multiarray input"},
        {model({audio}, {features}), model({features, weightsInput}, {other}),
         "Processing failed: Embedding model missing `embedding` multiarray output"},
    };
    const OfflineDiarizerModels models = ScriptedDiarizer().models();
    for (const Case& c : cases) {
        // The PLDA part is sound in all the cases, so the refusal can only concern the other two
        // models.
        auto made = OfflineEmbeddingExtractor::make(c.fbank, c.embedding, PLDATransform(models.pldaRhoModel, models.pldaPsi),
                                                    ScriptedDiarizer::config());
        ASSERT_FALSE(made);
        EXPECT_EQ(made.failure().description(), c.message);
    }
}

TEST(EmbeddingExtractor, EachHeardSpeakerOfAChunkGetsATimedEmbeddingWithItsProjection)
{
    ScriptedDiarizer script;
    const OfflineEmbeddingExtractor extractor = extractorFor(script.models());
    SegmentationOutput segmentation;
    // Chunk 0: speaker 0 on frames 10–20 of 30, speaker 1 silent, speaker 2 on frames 0–29.
    // Chunk 1 has no frames; chunk 2 starts past the end of the audio; chunk 3 has no offset of its own.
    segmentation.speakerWeights = {weights(30, {{10, 20}, {1, 0}, {0, 29}}), {}, weights(30, {{0, 29}}), weights(30, {{0, 29}})};
    segmentation.numChunks = 4;
    segmentation.numFrames = 30;
    segmentation.numSpeakers = 3;
    // The audio is 6000 samples, six seconds at the scripted rate, so an offset of 60.0 lies far
    // beyond it. NaN marks the chunk that has no offset of its own.
    segmentation.chunkOffsets = {4.0, 5.0, 60.0, std::numeric_limits<double>::quiet_NaN()};
    segmentation.frameDuration = 0.02;
    auto embeddings = extractor.extractEmbeddingsFromSegmentation(voice(6000), segmentation);
    ASSERT_TRUE(embeddings) << embeddings.failure().description();
    // Speakers 0 and 2 of chunk 0 and speaker 0 of chunk 3; chunks 1 and 2 are skipped without
    // failing the extraction.
    ASSERT_EQ(embeddings->size(), 3u);
    const TimedEmbedding& first = embeddings.value()[0];
    EXPECT_EQ(first.chunkIndex, 0);
    EXPECT_EQ(first.speakerIndex, 0);
    EXPECT_EQ(first.startFrame, 10);
    EXPECT_EQ(first.endFrame, 20);
    // Times are the chunk's offset plus frames of 0.02 s. The last frame is included, so the end
    // is one frame further: 4.0 + 10 * 0.02 = 4.2 and 4.0 + 21 * 0.02 = 4.42.
    EXPECT_NEAR(first.startTime, 4.2, 1e-9);
    EXPECT_NEAR(first.endTime, 4.42, 1e-9);
    EXPECT_EQ(embeddings.value()[1].speakerIndex, 2);
    // The chunk keeps its own number although two before it gave nothing. Without an offset its
    // start is worked out as 3.0 s, so the NaN does not reach the times.
    EXPECT_EQ(embeddings.value()[2].chunkIndex, 3);
    EXPECT_NEAR(embeddings.value()[2].startTime, 3.0, 1e-9);
    for (const TimedEmbedding& embedding : embeddings.value()) {
        ASSERT_EQ(embedding.embedding256.size(), 256u);
        ASSERT_EQ(embedding.rho128.size(), 128u);
        // The scripted projection's first value is three times the embedding's first, which ties
        // each projection to its own embedding and would reveal a mix-up between rows. The
        // tolerance allows for float rounding.
        EXPECT_NEAR(embedding.rho128[0], 3 * embedding.embedding256[0], 1e-5);
    }
}

TEST(EmbeddingExtractor, PldaProjectionsRunInBatchesOfAtMost32)
{
    ScriptedDiarizer script;
    const OfflineDiarizerModels models = script.models();
    const PLDATransform plda(models.pldaRhoModel, models.pldaPsi);
    // One row more than fits in a batch of 32, so the model has to run twice while the caller gets
    // all the rows in one result.
    auto rows = plda.transformBatch(std::vector<std::vector<float>>(33, std::vector<float>(256, 0.5f)));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 33u);
    // One warm-up row, then 32 and 1.
    EXPECT_EQ(*script.pldaRows, 34);
    // The last row comes from the second batch: 3 * 0.5 = 1.5, which floating point holds exactly.
    EXPECT_DOUBLE_EQ(rows.value()[32][127], 1.5);

    std::vector<std::vector<float>> mixed(3, std::vector<float>(256, 0.5f));
    // One row of the wrong length refuses all three. The unchanged row count below shows that the
    // lengths are checked before the model runs.
    mixed[1].resize(255);
    auto refused = plda.transformBatch(mixed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().description(), "Invalid configuration: Expected 256-dim embeddings, got 255");
    EXPECT_EQ(*script.pldaRows, 34);
    // An empty batch is a success that does not call the model.
    EXPECT_TRUE(plda.transformBatch({}));
    EXPECT_EQ(*script.pldaRows, 34);
}

TEST(EmbeddingExtractor, APldaModelWithoutRhoIsRefused)
{
    // The output has the right shape under another name, so the prediction itself succeeds and the
    // failure comes from looking up rho.
    ScriptedModel renamed({"test.plda", {floatFeature("embeddings", {-1, 256})}, {floatFeature("projection", {-1, 128})}},
                          [](const mlrt::FeatureProvider&, int) {
                              return mlrt::Result<mlrt::DictionaryFeatureProvider>(
                                  outputOf("projection", mlrt::MultiArray::make({1, 128}, mlrt::ElementType::float32).value()));
                          });
    auto rows = PLDATransform(renamed.model, {}).transformBatch({std::vector<float>(256, 1.0f)});
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.failure().description(), "Processing failed: PldaRho model did not produce rho output");
}

// Only direction counts: 1.0 against -2.0 throughout gives -1 despite the different lengths. A
// zero vector has no direction and gives exactly 0 where the plain formula would divide by zero.
// Two equal vectors of 127 values also give 0, because a projection must have 128.
TEST(EmbeddingExtractor, RhoSimilarityIsTheCosine)
{
    const std::vector<double> a(128, 1.0), zero(128, 0.0), shorter(127, 1.0);
    std::vector<double> opposite(128, -2.0);
    EXPECT_NEAR(PLDATransform::similarity(a, a), 1.0, 1e-12);
    EXPECT_NEAR(PLDATransform::similarity(a, opposite), -1.0, 1e-12);
    EXPECT_EQ(PLDATransform::similarity(a, zero), 0.0);
    EXPECT_EQ(PLDATransform::similarity(shorter, shorter), 0.0);
}

TEST(EmbeddingExtractor, MasksLeaveOutOverlapUnlessTooLittleIsLeft)
{
    ScriptedDiarizer script;
    const OfflineEmbeddingExtractor extractor = extractorFor(script.models());
    // 10 frames of 0.1 s, so a usable mask needs a mass of 10 (one second): speaker 0 is heard on
    // every frame, speaker 1 only while speaker 0 speaks too, speaker 2 never, and a faint fourth
    // speaker everywhere below the activity threshold.
    std::vector<std::vector<float>> rows(10, std::vector<float>{1.0f, 0.0f, 0.0f, 0.0005f});
    for (int f = 3; f < 6; ++f)
        rows[size_t(f)][1] = 1.0f;
    auto embedded = extractor.embedWindow({mlrt::MultiArray::make({1, 1, 1000}, mlrt::ElementType::float32).value(), {0, 2.0, 0.1, rows}});
    ASSERT_TRUE(embedded) << embedded.failure().description();
    // Refers into the result that is moved into absorb below, so these checks have to come before
    // that call.
    const EmbeddingStatistics& s = embedded->statistics;
    // Four masks are looked at: speaker 2's is empty and the other three each yield an embedding.
    EXPECT_EQ(s.masksEvaluated, 4);
    EXPECT_EQ(s.emptyMasks, 1);
    // Speaker 0 without its three overlapping frames weighs 7, under 10; speaker 1 has nothing left.
    EXPECT_EQ(s.fallbackMasks, 3);
    EXPECT_EQ(s.masksGenerated, 3);
    EmbeddingRunState state;
    // A batch of two makes the three embeddings split into one full batch and a remainder.
    state.pldaBatchSize = 2;
    ASSERT_FALSE(extractor.absorb(std::move(embedded.value()), state));
    EXPECT_EQ(state.statistics.masksGenerated, 3);
    // The second embedding filled a PLDA batch; the third waits for the next one.
    EXPECT_EQ(state.results.size(), 2u);
    EXPECT_EQ(state.pendingRecords.size(), 1u);
    EXPECT_EQ(state.results[1].speakerIndex, 1);
    // The frames are those on which speaker 1 was active, 3 to 5, although all of them overlap
    // with speaker 0.
    EXPECT_EQ(state.results[1].startFrame, 3);
    EXPECT_EQ(state.results[1].endFrame, 5);
    const TimedEmbedding& faint = state.pendingRecords[0];
    EXPECT_EQ(faint.speakerIndex, 3);
    // No frame of the faint speaker reaches the activity threshold, so its range falls back to
    // frame 0 alone, which still lasts one frame of 0.1 s.
    EXPECT_EQ(faint.startFrame, 0);
    EXPECT_EQ(faint.endFrame, 0);
    EXPECT_NEAR(faint.endTime - faint.startTime, 0.1, 1e-9);
}

namespace {

// Twelve one-second windows, the voices taking turns each second; in every window speaker 0 is heard
// on the first two frames and speaker 1 on the last three.
struct TurnTaking {
    std::vector<float> samples = std::vector<float>(12000);
    SegmentationOutput segmentation;

    TurnTaking()
    {
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(0.5 * std::sin(2 * M_PI * (i / 1000 % 2 ? 300 : 50) * double(i) / ScriptedDiarizer::sampleRate));
        segmentation.numChunks = 12;
        segmentation.numFrames = 5;
        segmentation.numSpeakers = 3;
        segmentation.frameDuration = 0.2;
        for (int c = 0; c < segmentation.numChunks; ++c) {
            // Five frames of 0.2 s fill the one-second window. The third speaker gets no range and
            // stays silent, which leaves two embeddings per window.
            segmentation.speakerWeights.push_back(weights(5, {{0, 1}, {2, 4}}));
            segmentation.chunkOffsets.push_back(c);
        }
    }
};

}

TEST(EmbeddingExtractor, WindowsEmbeddedSideBySideComeOutInTheSequentialOrder)
{
    const TurnTaking turns;
    ScriptedDiarizer alone;
    const OfflineEmbeddingExtractor sequential = extractorFor(alone.models());
    ScriptedDiarizer sideBySide;
    sideBySide.embeddingThreads = 4;
    // The pause lengthens each prediction so that several are under way together and the overlap
    // can be measured.
    sideBySide.embeddingPause = std::chrono::milliseconds(20);
    const OfflineEmbeddingExtractor concurrent = extractorFor(sideBySide.models());
    EXPECT_EQ(sequential.concurrentPredictions(), 1);
    EXPECT_EQ(concurrent.concurrentPredictions(), 4);

    auto expected = sequential.extractEmbeddingsFromSegmentation(turns.samples, turns.segmentation);
    auto embeddings = concurrent.extractEmbeddingsFromSegmentation(turns.samples, turns.segmentation);
    ASSERT_TRUE(expected) << expected.failure().description();
    ASSERT_TRUE(embeddings) << embeddings.failure().description();
    EXPECT_EQ(*alone.mostEmbeddingsAtOnce, 1);
    // More than one, not exactly four: how many calls really overlap depends on how the threads
    // are scheduled.
    EXPECT_GT(*sideBySide.mostEmbeddingsAtOnce, 1);
    // Twelve windows with two heard speakers each, so entry i belongs to window i / 2; entries 6
    // and 7 come from window 3.
    ASSERT_EQ(embeddings->size(), 24u);
    ASSERT_EQ(expected->size(), 24u);
    for (std::size_t i = 0; i < embeddings->size(); ++i) {
        const TimedEmbedding& got = embeddings.value()[i];
        const TimedEmbedding& want = expected.value()[i];
        EXPECT_EQ(got.chunkIndex, int(i / 2)) << i;
        EXPECT_EQ(got.speakerIndex, want.speakerIndex) << i;
        // Compared exactly: running side by side may change neither the order nor a single value.
        EXPECT_EQ(got.embedding256, want.embedding256) << i;
        EXPECT_EQ(got.rho128, want.rho128) << i;
    }
    // The turns alternate, so neighbouring windows' first speakers differ: a shuffle would show.
    EXPECT_NE(embeddings.value()[0].embedding256, embeddings.value()[2].embedding256);
}

TEST(EmbeddingExtractor, AFailedPredictionAmongConcurrentOnesIsTheExtractionsFailure)
{
    const TurnTaking turns;
    // Calls count from the warm-up: the first window's first speaker, a window in the middle, the very last speaker.
    for (const int failsAt : {1, 12, 24}) {
        SCOPED_TRACE(failsAt);
        ScriptedDiarizer script;
        script.embeddingThreads = 4;
        script.embeddingPause = std::chrono::milliseconds(5);
        script.embeddingFailsAt = failsAt;
        const OfflineEmbeddingExtractor extractor = extractorFor(script.models());
        auto embeddings = extractor.extractEmbeddingsFromSegmentation(turns.samples, turns.segmentation);
        // One failed call fails the whole extraction, even when others succeeded, and no partial
        // list is returned.
        ASSERT_FALSE(embeddings);
        // The model's own error text reaches the caller unchanged, without a prefix.
        EXPECT_EQ(embeddings.failure().description(), "embedding stand-in told to fail");
    }
}
