#include "ScriptedDiarizer.h"

#include "marlowave/ArrayAudioSampleSource.h"
#include "marlowave/AudioWAV.h"
#include "marlowave/StreamingAudioSourceFactory.h"
#include "marlowave/offline/OfflineDiarizerManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// Voice A (50 Hz) for 0–3 s, a pause, voice B (300 Hz) for 4–7 s, a pause, voice A again for 8–11 s.
std::vector<float> twoVoices()
{
    std::vector<float> samples(11000, 0.0f);
    // The index is absolute, so voice A returns at sample 8000 on a whole cycle (50 Hz × 8 s =
    // 400), just as it began at 0.
    const auto voice = [&samples](int from, int to, double hertz) {
        for (int i = from; i < to; ++i)
            samples[size_t(i)] = float(0.5 * std::sin(2 * M_PI * hertz * i / ScriptedDiarizer::sampleRate));
    };
    voice(0, 3000, 50);
    voice(4000, 7000, 300);
    voice(8000, 11000, 50);
    return samples;
}

// Counts reads that arrive after the run has given the source back, and reads still under way.
class WatchedSource : public StreamingAudioSampleSource {
public:
    explicit WatchedSource(std::vector<float> samples) : m_inner(std::move(samples)) {}

    std::int64_t sampleCount() const override { return m_inner.sampleCount(); }
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override
    {
        // A read that begins after released is set means that a worker outlived the run.
        lateReads += released ? 1 : 0;
        ++active;
        // Stretches a read to at least 2 ms, so that one still under way when the run returns
        // shows up in active.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_inner.copySamples(destination, offset, count);
        --active;
    }

    // Set by the test and read on the run's threads, hence atomic. The counters are also mutable
    // because copySamples is const.
    std::atomic<bool> released{false};
    mutable std::atomic<int> lateReads{0};
    mutable std::atomic<int> active{0};

private:
    ArrayAudioSampleSource m_inner;
};

}

TEST(OfflineRun, TwoVoicesTakingTurnsBecomeTwoSpeakersWithTheirTurns)
{
    OfflineDiarizerManager manager(ScriptedDiarizer::config());
    manager.initialize(ScriptedDiarizer().models());
    auto result = manager.process(twoVoices());
    ASSERT_TRUE(result) << result.failure().description();
    std::vector<TimedSpeakerSegment> turns;
    for (const auto& segment : result->segments) {
        // A turn may arrive in pieces, so neighbouring pieces of one speaker less than 0.5 s apart
        // are joined. The real pauses last 1 s and stay apart.
        if (!turns.empty() && turns.back().speakerId == segment.speakerId &&
            segment.startTimeSeconds - turns.back().endTimeSeconds < 0.5f)
            turns.back().endTimeSeconds = segment.endTimeSeconds;
        else
            turns.push_back(segment);
    }
    ASSERT_EQ(turns.size(), 3u);
    const float expected[3][2] = {{0, 3}, {4, 7}, {8, 11}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(turns[i].startTimeSeconds, expected[i][0], 0.3) << i;
        EXPECT_NEAR(turns[i].endTimeSeconds, expected[i][1], 0.3) << i;
    }
    EXPECT_EQ(turns[0].speakerId, turns[2].speakerId);
    EXPECT_NE(turns[0].speakerId, turns[1].speakerId);
    EXPECT_EQ(result->speakerDatabase.size(), 2u);
    EXPECT_GE(result->timings.postProcessingSeconds, 0.0);
}

TEST(OfflineRun, AFailingStageStopsBothThreadsBeforeTheErrorIsReported)
{
    struct Case {
        int segmentationFailsAt;
        int embeddingFailsAt;
        std::string message;
    };
    // Predictions count from the warm-ups: the segmentation's second batch, the embedding stage's
    // first real prediction.
    const Case cases[] = {{2, -1, "segmentation stand-in told to fail"}, {-1, 2, "embedding stand-in told to fail"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScriptedDiarizer script;
        script.segmentationFailsAt = c.segmentationFailsAt;
        script.embeddingFailsAt = c.embeddingFailsAt;
        OfflineDiarizerManager manager(ScriptedDiarizer::config());
        manager.initialize(script.models());
        WatchedSource source(twoVoices());
        auto result = manager.processSource(source, 0);
        // Set straight after processSource returns: from here on the caller may destroy the
        // source, so no thread may read it.
        source.released = true;
        ASSERT_FALSE(result);
        EXPECT_EQ(result.failure().description(), c.message);
        EXPECT_EQ(source.active, 0);
        // Gives a forgotten thread time for some 25 reads of 2 ms before late ones are counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(source.lateReads, 0);
    }
}

TEST(OfflineRun, AFailedFileRunRemovesItsTemporaryAudio)
{
    auto wav = AudioWAV::makeWavData(twoVoices(), ScriptedDiarizer::sampleRate);
    ASSERT_TRUE(wav);
    const fs::path file = fs::temp_directory_path() / ("two-voices-" + std::to_string(getpid()) + ".wav");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav->data()), std::streamsize(wav->size()));
    auto privateFolder = StreamingAudioSourceFactory::privateFolder();
    ASSERT_TRUE(privateFolder);
    // Comparing sets of paths lets files that were there before do no harm, while one left by this
    // run shows.
    const auto entries = [&] {
        std::set<fs::path> found;
        for (const auto& entry : fs::directory_iterator(privateFolder.value()))
            found.insert(entry.path());
        return found;
    };
    const std::set<fs::path> before = entries();
    ScriptedDiarizer script;
    // Segmentation works on the file's audio, so a failure here comes after the file has been
    // opened.
    script.segmentationFailsAt = 2;
    OfflineDiarizerManager manager(ScriptedDiarizer::config());
    manager.initialize(script.models());
    auto result = manager.processFile(file.string());
    fs::remove(file);
    ASSERT_FALSE(result);
    EXPECT_EQ(entries(), before);
}

TEST(OfflineRun, SilenceIsNoSpeech)
{
    OfflineDiarizerManager manager(ScriptedDiarizer::config());
    manager.initialize(ScriptedDiarizer().models());
    auto result = manager.process(std::vector<float>(5000, 0.0f));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.failure().description(), "No speech detected in audio");
}

TEST(OfflineRun, AnInvalidConfigurationStopsTheRunBeforeAnyModelIsAsked)
{
    OfflineDiarizerConfig config = ScriptedDiarizer::config();
    config.embedding.batchSize = 0;
    // No models are handed over, so the configuration has to be checked before models are looked
    // for; the manager still holding none shows that nothing was loaded.
    OfflineDiarizerManager manager(config);
    auto result = manager.process(twoVoices());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.failure().description(), "Invalid batch size: embeddingBatchSize must be > 0");
    EXPECT_FALSE(manager.models());
}

TEST(OfflineRun, NegativeOffsetsNeverCopyPastTheEndOfTheSource)
{
    struct Case {
        // A negative offset counts as 0 and does not use up the count: offset -1 with count 2
        // gives 1, 2. The count is cut to what remains, so offset 1 with count 6 gives 2, 3, and
        // offset 3, the end, copies nothing.
        std::int64_t offset;
        std::int64_t count;
        std::vector<float> expected;
    };
    // Source 1, 2, 3; destination of 6 starts as sentinels (-1).
    const Case cases[] = {
        {-5, 6, {1, 2, 3, -1, -1, -1}},
        {-1, 2, {1, 2, -1, -1, -1, -1}},
        {1, 6, {2, 3, -1, -1, -1, -1}},
        {3, 2, {-1, -1, -1, -1, -1, -1}},
        {0, 0, {-1, -1, -1, -1, -1, -1}},
    };
    const ArrayAudioSampleSource source({1, 2, 3});
    for (const Case& c : cases) {
        std::vector<float> destination(6, -1.0f);
        source.copySamples(destination.data(), c.offset, c.count);
        EXPECT_EQ(destination, c.expected) << c.offset << " " << c.count;
    }
}
