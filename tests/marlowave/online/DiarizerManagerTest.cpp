/*
 * Drives DiarizerManager from raw samples to speaker turns with scripted networks in place of real
 * ones. CodedChunk says which powerset class and voice each frame carries, audioOf turns that into
 * samples, and the scripted networks read the same classes and voices back, so the expected turns
 * follow from the frame numbers. Diariser ties one manager to its networks and their run counters.
 * Spans are compared by speaker id and time, and the counters show how many network runs happened
 * and how they overlapped.
 */
#include "SameDiarisation.h"
#include "ScriptedDiariser.h"

#include "online/DiarizerManager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace marlowave;

namespace {

// Expected times are written as frame counts times this length. The 59 and 60 frame cases below
// place it between 1/60 s and 1/59 s, so the 589 frames of a chunk end a little before 10 s.
constexpr double frame = DiarizerManager::frameSeconds;

// One 10 s chunk of coded audio: a powerset class and a voice per frame.
struct CodedChunk {
    std::vector<int> classes = std::vector<int>(589, 0);
    std::vector<int> voices = std::vector<int>(589, 0);

    // Fills the half-open range from first up to but not including end, so set(0, 200, ...) and
    // set(200, 300, ...) meet without sharing a frame. Later calls overwrite earlier ones, and end
    // must not exceed 589. Returning the chunk lets calls be chained.
    CodedChunk& set(size_t first, size_t end, int powersetClass, int voice)
    {
        for (size_t f = first; f < end; ++f) {
            classes[f] = powersetClass;
            voices[f] = voice;
        }
        return *this;
    }
};

// Lays the chunks end to end at a fixed spacing. Resizing each one to chunkSamples keeps chunk n
// starting at sample n * 160000, which is 10 * n seconds, so frame f of it is expected at 10 * n +
// f * frame.
std::vector<float> audioOf(const std::vector<CodedChunk>& chunks, size_t chunkSamples = 160000)
{
    std::vector<float> audio;
    for (const CodedChunk& chunk : chunks) {
        std::vector<float> coded = ScriptedDiariser::codedAudio(chunk.classes, chunk.voices);
        coded.resize(chunkSamples, 0.0f);
        audio.insert(audio.end(), coded.begin(), coded.end());
    }
    return audio;
}

struct Span {
    std::string speaker;
    double start;
    double end;
};

std::vector<Span> spansOf(const DiarizationResult& result)
{
    std::vector<Span> spans;
    for (const TimedSpeakerSegment& segment : result.segments)
        spans.push_back({segment.speakerId, segment.startTimeSeconds, segment.endTimeSeconds});
    return spans;
}

// A differing count stops this helper before the loop can index past the shorter list. The ASSERT
// returns from the helper alone, so the calling test carries on with its next line.
void expectSpans(const std::vector<Span>& actual, const std::vector<Span>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].speaker, expected[i].speaker) << "span " << i;
        EXPECT_NEAR(actual[i].start, expected[i].start, 1e-4) << "span " << i;
        EXPECT_NEAR(actual[i].end, expected[i].end, 1e-4) << "span " << i;
    }
}

// Sets up a manager that is ready to run, with models kept beside it so that a test can read the
// counters afterwards. Each instance has its own speaker database, which lasts over several calls
// of run.
struct Diariser {
    explicit Diariser(DiarizerConfig config = DiarizerConfig::defaultConfig(), int threads = 1,
                      ScriptedDiariser::Reading reading = ScriptedDiariser::Reading::coded)
        : models(ScriptedDiariser::make(reading, threads)), manager(config)
    {
        // The 0.25 is the compile time handed over with the models; the debug test expects it back
        // as modelCompilationSeconds.
        manager.initialize(DiarizerModels{models.segmentation, models.embedding, 0.25});
    }

    Result<DiarizationResult> run(const std::vector<float>& audio) { return manager.diarize(audio, 16000); }

    ScriptedDiariser::Models models;
    DiarizerManager manager;
};

}

TEST(DiarizerManager, NeedsModelsEvenAfterCleanup)
{
    DiarizerManager manager;
    EXPECT_FALSE(manager.isAvailable());
    const std::vector<float> audio(16000, 0.0f);
    auto before = manager.diarize(audio, 16000);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().message, "Diarization system not initialized. Call initialize() first.");

    Diariser ready;
    EXPECT_TRUE(ready.manager.isAvailable());
    // cleanup has to put the manager back into the state before initialize: not available, and
    // refusing audio with an error.
    ready.manager.cleanup();
    EXPECT_FALSE(ready.manager.isAvailable());
    EXPECT_FALSE(ready.run(audio));
}

// Chunk starts advance by the duration less the overlap, in whole seconds. With 10 and 2 the step
// is 8 s, so 20 s of audio starts chunks at 0, 8 and 16. A 10.5 s duration rounds to 11, and 22 s
// is then exactly two chunks with no empty third; 10.4 rounds to 10 and needs three.
TEST(DiarizerManager, ChunksFollowTheRoundedDurationAndOverlap)
{
    struct Case {
        float duration;
        float overlap;
        size_t samples;
        int runs;
        std::vector<double> starts; // of the one speaker, talking throughout
    };
    const std::vector<Case> cases{
        {10, 0, 400000, 3, {0, 10, 20}},
        {10, 0, 160001, 2, {0}},  // the second chunk's single sample is silence
        {10, 2, 320000, 3, {0, 8, 16}},
        {10.5f, 0, 352000, 2, {0, 11}},
        {10.4f, 0, 352000, 3, {0, 10, 20}},
    };
    for (const Case& c : cases) {
        DiarizerConfig config;
        config.chunkDuration = c.duration;
        config.chunkOverlap = c.overlap;
        Diariser diariser(config);
        // Every sample codes speaker 0 with the low voice, so chunks starting anywhere see it talking.
        const std::vector<float> audio(c.samples, 0.1f);
        auto result = diariser.run(audio);
        ASSERT_TRUE(result) << result.error().message;
        // Runs and segments are counted apart because a chunk can be predicted and still give no
        // turn, as with the 160001 samples: two runs but one start.
        EXPECT_EQ(diariser.models.counters->segmentationRuns.load(), c.runs) << c.duration << "/" << c.overlap;
        ASSERT_EQ(result->segments.size(), c.starts.size()) << c.duration << "/" << c.overlap;
        for (size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_NEAR(result->segments[i].startTimeSeconds, c.starts[i], 1e-4);
            EXPECT_EQ(result->segments[i].speakerId, "1") << "one voice keeps one id across chunks";
        }
    }
}

TEST(DiarizerManager, TheLastChunkIsZeroPaddedAndSpeechEndsWithTheAudio)
{
    Diariser diariser;
    std::vector<CodedChunk> chunks(3);
    for (CodedChunk& chunk : chunks)
        chunk.set(0, 589, 1, 1);
    std::vector<float> audio = audioOf(chunks);
    // Cuts the 30 s of coded speech to 25 s, so the third chunk has 80000 samples of its own and
    // the other half of its input has to be filled in.
    audio.resize(400000);
    auto result = diariser.run(audio);
    ASSERT_TRUE(result) << result.error().message;
    // The third chunk's 5 s reach into frame 296, which ends past them; the zeros after it are silence.
    expectSpans(spansOf(result.value()), {{"1", 0, 589 * frame}, {"1", 10, 10 + 589 * frame}, {"1", 20, 25}});
    // With one thread the chunks run in order, so the last input seen belongs to the third chunk.
    // Its own audio ends at sample 80000.
    const std::vector<float>& lastInput = diariser.models.counters->lastAudioInput;
    EXPECT_TRUE(std::all_of(lastInput.begin() + 80000, lastInput.end(), [](float v) { return v == 0.0f; }));
}

// With the alwaysLow reading the networks report the low voice even for these zero samples, so
// silence cannot end a turn here. What ends it is the length of the recording: 78720 / 16000 =
// 4.92 s.
TEST(DiarizerManager, TurnsAndCountedSpeechEndWithTheRecording)
{
    struct Case {
        size_t samples;
        std::vector<Span> spans;
        double speech; // seconds the speaker database counts
    };
    const std::vector<Case> cases{
        {78720, {{"1", 0, 4.92}}, 4.92},
        {238720, {{"1", 0, 589 * frame}, {"1", 10, 14.92}}, 589 * frame + 4.92},
        // One frame of audio past the first chunk: too little to assign, so no turn and no speech.
        {160100, {{"1", 0, 589 * frame}}, 589 * frame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        Diariser diariser(DiarizerConfig::defaultConfig(), 1, ScriptedDiariser::Reading::alwaysLow);
        auto result = diariser.run(std::vector<float>(c.samples, 0.0f));
        ASSERT_TRUE(result) << result.error().message;
        expectSpans(spansOf(result.value()), c.spans);
        // The speaker's stored duration must be cut at the same point as the turn. In the second
        // case that is a full chunk of 589 frames plus 4.92 s, not two full chunks.
        const auto speaker = diariser.manager.speakerManager().getSpeaker("1");
        ASSERT_TRUE(speaker);
        EXPECT_NEAR(speaker->duration(), c.speech, 1e-4);
    }
}

TEST(DiarizerManager, RunsShorterThanTheMinimumSpeechGiveNoSegment)
{
    for (const size_t run : {59u, 60u}) {
        Diariser diariser;
        CodedChunk chunk;
        // The 100-frame run later in the chunk gives the speaker enough activity to be assigned in
        // both cases, so a missing first segment can come from its length alone. At the default
        // minimum of 1 s, 59 frames fall short and 60 reach it.
        chunk.set(0, run, 1, 1).set(300, 400, 1, 1);
        auto result = diariser.run(audioOf({chunk}));
        ASSERT_TRUE(result) << result.error().message;
        std::vector<Span> expected;
        if (run == 60)
            expected.push_back({"1", 0, 60 * frame});
        expected.push_back({"1", 300 * frame, 400 * frame});
        expectSpans(spansOf(result.value()), expected);
    }
}

// The bound is strict: at the default minimum of 10 active frames, 10 give neither a segment nor a
// speaker, and 11 give both. The extractor's own bound differs, since it still runs the model at
// exactly 10.
TEST(DiarizerManager, AssignmentNeedsMoreThanTheMinimumActivity)
{
    for (const size_t active : {10u, 11u}) {
        DiarizerConfig config;
        // Ten frames last about 0.17 s, well over this lowered minimum, so the length rule cannot
        // be what drops the segment.
        config.minSpeechDuration = 0.1f;
        Diariser diariser(config);
        CodedChunk chunk;
        chunk.set(100, 100 + active, 1, 1);
        auto result = diariser.run(audioOf({chunk}));
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->segments.size(), active == 10 ? 0u : 1u) << active << " active frames";
        EXPECT_EQ(diariser.manager.speakerManager().speakerCount(), active == 10 ? 0 : 1);
    }
}

TEST(DiarizerManager, OverlappedFramesStayOutOfMasksButInSegments)
{
    Diariser diariser;
    CodedChunk chunk;
    // Local speaker 1 (a high voice) alone, then both at once over a low voice, then local speaker 0
    // (the low voice) alone. Were the overlap in speaker 1's mask, its print would lean to the low
    // voice and be matched to it.
    chunk.set(0, 100, 2, 2).set(100, 200, 4, 1).set(200, 300, 1, 1);
    auto result = diariser.run(audioOf({chunk}));
    ASSERT_TRUE(result) << result.error().message;
    // Turns come sorted by start time, but ids follow the local speaker order: local speaker 0 is
    // assigned first and becomes 1 although it starts talking later. Both turns include the shared
    // frames 100 to 199.
    expectSpans(spansOf(result.value()), {{"2", 0, 200 * frame}, {"1", 100 * frame, 300 * frame}});
    EXPECT_EQ(diariser.models.counters->embeddingRuns.load(), 2);
    // Activity counts the overlap too: 200 frames over a 200-frame run, times a unit print's 0.1.
    EXPECT_NEAR(result->segments[0].qualityScore, 0.1f, 1e-6);
    // The high voice's print lies along axis 1 and the low voice's along axis 0, so a value of 1
    // here means that no overlapped frame leaked into the mask.
    EXPECT_NEAR(result->segments[0].embedding[1], 1.0f, 1e-6);
}

TEST(DiarizerManager, SpeakersPersistAcrossCallsAndKnownSpeakersKeepTheirIds)
{
    Diariser diariser;
    std::vector<float> high(256, 0.0f);
    high[1] = 1.0f;
    // The known speaker holds id 1 with the high voice's print. The low voice, heard first, must
    // therefore get id 2 instead of taking 1 over.
    diariser.manager.initializeKnownSpeakers({std::make_shared<Speaker>(std::string("1"), std::string("Known"), high)});
    CodedChunk low, highChunk;
    low.set(0, 200, 1, 1);
    highChunk.set(0, 200, 1, 2);
    auto first = diariser.run(audioOf({low}));
    ASSERT_TRUE(first);
    // The order of voices is turned round, with the high one first. Ids must come from the prints
    // stored by earlier calls and not from the order in which voices appear.
    auto second = diariser.run(audioOf({highChunk, low}));
    ASSERT_TRUE(second);
    expectSpans(spansOf(first.value()), {{"2", 0, 200 * frame}});
    expectSpans(spansOf(second.value()), {{"1", 0, 200 * frame}, {"2", 10, 10 + 200 * frame}});
}

TEST(DiarizerManager, DebugModeAddsTimingsAndTheSpeakerDatabase)
{
    DiarizerConfig config;
    config.debugMode = true;
    Diariser diariser(config);
    auto empty = diariser.run({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->segments.empty());
    // Both are optional and are dereferenced below, so the test has to stop here if either is
    // absent. Empty audio counts as success: no segments and zero stage times, but the compile
    // time is still reported.
    ASSERT_TRUE(empty->timings && empty->speakerDatabase);
    EXPECT_EQ(empty->timings->segmentationSeconds + empty->timings->embeddingExtractionSeconds +
                  empty->timings->speakerClusteringSeconds,
              0.0);
    EXPECT_DOUBLE_EQ(empty->timings->modelCompilationSeconds, 0.25);
    EXPECT_TRUE(empty->speakerDatabase->empty());

    CodedChunk chunk;
    chunk.set(0, 100, 1, 1).set(200, 300, 2, 2);
    auto result = diariser.run(audioOf({chunk}));
    ASSERT_TRUE(result);
    EXPECT_GT(result->timings->segmentationSeconds, 0.0);
    ASSERT_EQ(result->speakerDatabase->size(), 2u);
    EXPECT_NEAR(result->speakerDatabase->at("2")[1], 1.0f, 1e-6);

    // The same audio without debugMode must leave both optional fields unset rather than filled
    // with zeros or an empty database.
    Diariser plain;
    auto quiet = plain.run(audioOf({chunk}));
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->timings);
    EXPECT_FALSE(quiet->speakerDatabase);
}

TEST(DiarizerManager, SettingsThatGiveNoUsableChunkAreRefused)
{
    struct Case {
        float duration;
        float overlap;
        int rate;
    };
    // An overlap of 10 leaves no step at all, and 9.6 leaves 0.4 s, which whole-second rounding
    // turns into none. A duration of 0.4 s rounds to an empty chunk. NAN, INFINITY and 1e12 must
    // be refused before they become a sample count, and both sample rates differ from the 16000
    // used elsewhere.
    const std::vector<Case> cases{
        {10, 10, 16000}, {10, 9.6f, 16000}, {10, -1, 16000}, {0.4f, 0, 16000},
        {NAN, 0, 16000}, {INFINITY, 0, 16000}, {1e12f, 0, 16000}, {10, 0, 44100}, {10, 0, 0},
    };
    const std::vector<float> audio(32000, 0.0f);
    for (const Case& c : cases) {
        DiarizerConfig config;
        config.chunkDuration = c.duration;
        config.chunkOverlap = c.overlap;
        Diariser diariser(config);
        const auto result = diariser.manager.diarize(audio, c.rate);
        ASSERT_FALSE(result) << c.duration << "/" << c.overlap << " at " << c.rate;
        // Searching from position 0 backwards can match at the very start alone, so this tests the
        // prefix and leaves the detail after it open.
        EXPECT_EQ(result.error().message.rfind("Processing failed: ", 0), 0u);
        // The refusal comes before the first network run, so bad settings cost no inference.
        EXPECT_EQ(diariser.models.counters->segmentationRuns.load(), 0);
    }
}

TEST(DiarizerManager, AModelFailureEndsTheRunWithItsError)
{
    DiarizerManager manager;
    const auto models = ScriptedDiariser::make(ScriptedDiariser::Reading::coded);
    // Segmentation works and the chunk holds speech, so the run gets as far as the embedding
    // network and fails there. Its message must arrive unchanged, without the prefix that refused
    // settings get.
    manager.initialize(DiarizerModels{models.segmentation, ScriptedDiariser::failingEmbedding(), 0});
    CodedChunk chunk;
    chunk.set(0, 100, 1, 1);
    const auto result = manager.diarize(audioOf({chunk}), 16000);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the scripted network refuses");
}

namespace {

// Four and a half chunks of two voices. The first chunk has the low voice before the high one; the second
// has only the high one, so were it assigned first, the ids would swap.
std::vector<float> turnsOverFiveChunks()
{
    std::vector<CodedChunk> chunks(5);
    chunks[0].set(0, 200, 1, 1).set(300, 500, 2, 2);
    chunks[1].set(50, 400, 1, 2);
    // Frames 150 to 299 belong to both speakers, so the low voice's turn runs from 0 to 300 and
    // the high voice's from 150 to 450.
    chunks[2].set(0, 150, 1, 1).set(150, 300, 4, 1).set(300, 450, 2, 2);
    chunks[3].set(100, 589, 1, 1);
    // The low voice is now local speaker 1, not 0 as in the chunks before, so its id has to come
    // from its print and not from its local number.
    chunks[4].set(0, 250, 2, 1);
    std::vector<float> audio = audioOf(chunks);
    // Leaves half of the fifth chunk, 5 s, which still covers its 250 coded frames.
    audio.resize(4 * 160000 + 80000);
    return audio;
}

}

TEST(DiarizerManager, ChunksPredictedSideBySideGiveTheSequentialResult)
{
    DiarizerConfig config;
    config.debugMode = true;
    Diariser sequential(config, 1);
    Diariser sideBySide(config, 4);
    const std::vector<float> audio = turnsOverFiveChunks();
    auto expected = sequential.run(audio);
    auto result = sideBySide.run(audio);
    ASSERT_TRUE(expected) << expected.error().message;
    ASSERT_TRUE(result) << result.error().message;
    const ScriptedDiariser::Counters& alone = *sequential.models.counters;
    const ScriptedDiariser::Counters& shared = *sideBySide.models.counters;
    // With one configured thread the chunks pass through one by one. With four they overlap, and
    // each network run is then left a single thread, so the chunks do not compete for threads.
    EXPECT_EQ(alone.mostAtOnce.load(), 1);
    EXPECT_EQ(alone.mostThreads.load(), 64) << "one chunk at a time keeps every thread";
    EXPECT_GT(shared.mostAtOnce.load(), 1);
    EXPECT_EQ(shared.mostThreads.load(), 1);
    EXPECT_EQ(shared.segmentationRuns.load(), 5);
    // Equal embedding counts show that the same masks reached the model either way; prediction may
    // overlap, but it must not add or skip work.
    EXPECT_EQ(shared.embeddingRuns.load(), alone.embeddingRuns.load());

    expectSameDiarisation(result.value(), expected.value());
    expectSpans(spansOf(result.value()), {{"1", 0, 200 * frame},
                                          {"2", 300 * frame, 500 * frame},
                                          {"2", 10 + 50 * frame, 10 + 400 * frame},
                                          {"1", 20, 20 + 300 * frame},
                                          {"2", 20 + 150 * frame, 20 + 450 * frame},
                                          {"1", 30 + 100 * frame, 30 + 589 * frame},
                                          {"1", 40, 40 + 250 * frame}});
    // The sums take every chunk's time, the slow first segmentation's included.
    EXPECT_GE(result->timings->segmentationSeconds, 0.06);
    EXPECT_GT(result->timings->embeddingExtractionSeconds, 0.0);
}

// Whichever chunk fails, and in whichever network, the run must report that failure and must not
// assign later chunks that were already predicted beside it.
TEST(DiarizerManager, AFailedChunkAmongConcurrentOnesIsTheRunsError)
{
    struct Case {
        size_t chunk;
        bool inSegmentation; // otherwise in the embedding
    };
    const std::vector<Case> cases{{0, true}, {2, true}, {4, true}, {0, false}, {2, false}, {4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chunk) + (c.inSegmentation ? " segmentation" : " embedding"));
        // The low voice before the failing chunk, the high one after it: a chunk after the failure that
        // was assigned would add a speaker.
        std::vector<CodedChunk> chunks(5);
        for (size_t i = 0; i < chunks.size(); ++i)
            chunks[i].set(100, 300, 1, i < c.chunk ? 1 : 2);
        // Frame 0 lies outside the turn at frames 100 to 299, so a 9 there trips one network and
        // leaves the turn as it was: as a class it makes the segmentation refuse, as a voice the
        // embedding.
        chunks[c.chunk].set(0, 1, c.inSegmentation ? 9 : 0, c.inSegmentation ? 0 : 9);
        Diariser diariser(DiarizerConfig::defaultConfig(), 4);
        const auto result = diariser.run(audioOf(chunks));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.inSegmentation ? ScriptedDiariser::segmentationRefusal : ScriptedDiariser::embeddingRefusal);
        // Chunks before the failure share the low voice and leave one speaker behind. If chunk 0
        // fails, nothing has been assigned and the count stays 0.
        EXPECT_EQ(diariser.manager.speakerManager().speakerCount(), c.chunk > 0 ? 1 : 0);
    }
}
