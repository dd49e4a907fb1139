/*
 * Follows audio from loudness to chunks: energy measured per buffer, voice flags per frame, ranges
 * and silences drawn from the flags, and cut points placed in the silences. The last test goes the
 * other way and moves the results of each chunk back to their place in the full recording. Signals
 * are constants or a steady tone, so levels and cuts can be computed by hand. Audio is taken at
 * 16000 samples a second, with frames of 1600 samples or 0.1 s.
 */
#include "LogCapture.h"
#include "sottovox/AudioProcessor.h"
#include "sottovox/EnergyVAD.h"
#include "sottovox/VADAudioChunker.h"

#include <gtest/gtest.h>

using namespace sottovox;

namespace {

// A detector whose flags are given, to test the geometry on its own.
class FixedFlags : public VoiceActivityDetector {
public:
    // Frames of 1600 samples without overlap, so flag i stands for the samples from 1600 * i. The
    // audio passed in later only sets where the last range ends.
    explicit FixedFlags(std::vector<bool> flags) : VoiceActivityDetector(16000, 1600, 0), m_flags(std::move(flags)) {}
    std::vector<bool> voiceActivity(const std::vector<float>&) const override { return m_flags; }

private:
    std::vector<bool> m_flags;
};

Samples constant(std::size_t count, float value)
{
    return Samples(count, value);
}

Samples tone(std::size_t count)
{
    Samples out(count);
    // One period is about 63 samples, so each full frame holds some 25 of them and has an RMS near
    // 0.21. No frame counts as silent at a threshold of 0.02.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = 0.3f * static_cast<float>(std::sin(i * 0.1));
    return out;
}

} // namespace

TEST(Energy, RelativeEnergy)
{
    struct Case {
        float rms, reference, expected;
    };
    // The level is the distance in dB above the reference, divided by the reference's own distance
    // from 0 dB: 0.1 is -20 dB and 0.001 is -60 dB, so 40 / 60. The result is held between 0 and
    // 1, and a zero signal or an infinite reference gives 0.
    const Case cases[] = {
        {0.1f, 0.001f, 40.0f / 60.0f}, {0.001f, 0.001f, 0}, {1.0f, 0.001f, 1}, {2.0f, 0.001f, 1},
        {0.0f, 0.001f, 0}, {0.5f, std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AudioProcessor::relativeEnergy(c.rms, c.reference), c.expected, 1e-5f) << c.rms << " " << c.reference;
    // Without a reference the result is the one that 0.001 would give: -40 dB lies 20 of 60 dB
    // above it.
    EXPECT_NEAR(AudioProcessor::relativeEnergyOfSamples(constant(100, 0.01f), std::nullopt), 20.0f / 60.0f, 1e-5f);
    EXPECT_NEAR(AudioProcessor::rmsEnergy(Samples{3, 4}), std::sqrt(12.5f), 1e-6f);
    EXPECT_EQ(AudioProcessor::rmsEnergy(Samples{}), 0.0f);
    auto stats = AudioProcessor::energyStats(Samples{-0.5f, 0.25f, 0.1f});
    // Both extremes are taken from absolute values, so -0.5 is the maximum and 0.1 the minimum.
    EXPECT_EQ(stats.max, 0.5f);
    EXPECT_EQ(stats.min, 0.1f);
}

TEST(Energy, CapturedBuffersMeasureAgainstTheQuietestOfTheLastTwenty)
{
    AudioProcessor processor;
    processor.processCapturedSamples(constant(1600, 0.001f));
    processor.processCapturedSamples(constant(1600, 0.1f));
    processor.processCapturedSamples(constant(1600, 0.0f));
    auto levels = processor.relativeEnergyLevels();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0], 0.0f);
    // Measured against the quieter first buffer, not against itself.
    EXPECT_NEAR(levels[1], 40.0f / 60.0f, 1e-5f);
    EXPECT_EQ(levels[2], 0.0f);
    // The silent buffer (avg 0, so a reference of 1e-8) counts for the next 20 records, then drops out.
    for (int i = 0; i < 21; ++i)
        processor.processCapturedSamples(constant(1600, 0.1f));
    levels = processor.relativeEnergyLevels();
    // Record 22 looks back at records 2 to 21, and the silent one is number 2. Its 1e-8 is -160
    // dB, so the level is (-20 + 160) / 160 = 0.875.
    EXPECT_NEAR(levels[22], (20 * std::log10(0.1f) + 160) / 160, 1e-5f);
    // Record 23 looks back at 3 to 22, all equally loud, and so stands at its own reference.
    EXPECT_EQ(levels[23], 0.0f);
    EXPECT_EQ(processor.audioSamples().size(), 24u * 1600);
}

TEST(Energy, SpeechTestLooksAtTheOlderPartOfTheRecentRecords)
{
    std::vector<float> energies(50, 0.0f);
    auto withLoud = [&](std::size_t newestIndex) {
        auto copy = energies;
        // Turns an index counted from the newest record into one from the front: 10 of 50 records
        // is element 39.
        copy[copy.size() - 1 - newestIndex] = 0.9f;
        return copy;
    };
    struct Case {
        std::size_t loudNewestIndex; // 0 = the newest record
        float seconds;
        bool expected;
    };
    // A record stands for 0.1 s, so 2 s covers the newest 20. A loud record counts at 10 and 19
    // but not at 9, which is too new, nor at 20, which is too old. A short span keeps its new
    // records: with 0.5 s, index 4 still counts.
    const Case cases[] = {
        {10, 2.0f, true}, {19, 2.0f, true}, {9, 2.0f, false}, {20, 2.0f, false},
        {29, 3.0f, true}, {30, 3.0f, false}, {4, 0.5f, true}, {5, 0.5f, false},
        {0, 0.0f, false}, {14, 1.5f, true}, {4, 1.5f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioProcessor::hasSpeechAboveThreshold(withLoud(c.loudNewestIndex), c.seconds, 0.5f), c.expected)
            << "loud at " << c.loudNewestIndex << " with " << c.seconds << " s";
    // The look-back counts the recent records, not all of them: 50 records and 2 s never reach back 40.
    EXPECT_FALSE(AudioProcessor::hasSpeechAboveThreshold(withLoud(35), 2.0f, 0.5f));
    // A level equal to the threshold isn't speech; it has to be above it.
    std::vector<float> atThreshold(30, 0.5f);
    EXPECT_FALSE(AudioProcessor::hasSpeechAboveThreshold(atThreshold, 3.0f, 0.5f));
}

TEST(Energy, KeepLastSamples)
{
    AudioProcessor processor;
    processor.processCapturedSamples(Samples{1, 2, 3, 4, 5});
    // Asking for more than there is keeps everything.
    processor.keepLastSamples(10);
    EXPECT_EQ(processor.audioSamples().size(), 5u);
    processor.keepLastSamples(2);
    EXPECT_EQ(processor.audioSamples(), (Samples{4, 5}));
    processor.keepLastSamples(0);
    EXPECT_TRUE(processor.audioSamples().empty());
    // Trimming drops samples only; the energy record of the one captured buffer stays.
    EXPECT_EQ(processor.relativeEnergyLevels().size(), 1u);
}

TEST(EnergyVAD, Frames)
{
    EnergyVAD vad;
    struct Case {
        const char* name;
        Samples samples;
        std::vector<bool> expected;
    };
    // The second frame holds a single sample of 0.05, and its energy is taken over that one
    // sample. Divided by a full 1600 it would be 0.00125 and count as silent.
    Samples lastAlone = constant(1601, 0.0f);
    lastAlone.back() = 0.05f;
    // The test is on RMS, so the sign doesn't matter, and a frame exactly at 0.02 isn't active.
    const Case cases[] = {
        {"empty", {}, {}},
        {"quiet positive", constant(1600, 0.01f), {false}},
        {"quiet negative", constant(1600, -0.01f), {false}},
        {"loud", constant(1600, 0.03f), {true}},
        {"silence", constant(1600, 0.0f), {false}},
        {"at the threshold", constant(1600, 0.02f), {false}},
        {"short last frame", lastAlone, {false, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vad.voiceActivity(c.samples), c.expected) << c.name;

    // With overlap, frame 0's window reaches into frame 1's loud samples.
    Samples split = constant(3200, 0.0f);
    std::fill(split.begin() + 1600, split.end(), 0.05f);
    // With 800 samples of overlap, frame 0 spans 2400 samples, a third of them at 0.05. Its RMS is
    // about 0.029, just over the threshold.
    EXPECT_EQ(EnergyVAD(16000, 1600, 800, 0.02f).voiceActivity(split), (std::vector<bool>{true, true}));
    EXPECT_EQ(vad.voiceActivity(split), (std::vector<bool>{false, true}));

    auto seconds = EnergyVAD::fromSeconds(16000, 0.1f, 0.0f, 0.02f);
    EXPECT_EQ(seconds.frameLengthSamples(), 1600);
    EXPECT_EQ(seconds.frameOverlapSamples(), 0);
    EXPECT_EQ(vad.frameToSeconds(10), 1.0f);
    EXPECT_EQ(vad.frameToSampleIndex(10), 16000);
}

TEST(VoiceActivityDetector, RangesAndSilences)
{
    // Neighbouring active frames join into one range. Four frames would reach 6400, so the last
    // range is cut at the 6000 samples there are.
    FixedFlags flags({true, true, false, true});
    EXPECT_EQ(flags.activeSampleRanges(Samples(6000)),
              (std::vector<VoiceActivityDetector::Range>{{0, 3200}, {4800, 6000}}));
    Samples voiced = constant(3200, 0.03f);
    voiced.resize(6400, 0.0f);
    EXPECT_EQ(AudioProcessor::voicedSampleRanges(voiced), (std::vector<VoiceActivityDetector::Range>{{0, 3200}}));

    using Flags = std::vector<bool>;
    // Ranges are half-open frame indices. Two silences of equal length give the first, while a
    // longer one wins wherever it is; with no silent frame there is no range.
    EXPECT_EQ(VoiceActivityDetector::longestSilence(Flags{false, false, true, false, false, true}),
              (VoiceActivityDetector::Range{0, 2}));
    EXPECT_EQ(VoiceActivityDetector::longestSilence(Flags{true, false, true, false, false, false}),
              (VoiceActivityDetector::Range{3, 6}));
    EXPECT_FALSE(VoiceActivityDetector::longestSilence(Flags{true, true}));
    EXPECT_FALSE(VoiceActivityDetector::longestSilence(Flags{}));
    EXPECT_EQ(VoiceActivityDetector::longestSilence(Flags(5, false)), (VoiceActivityDetector::Range{0, 5}));
}

TEST(VADAudioChunker, CutPoints)
{
    using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Gives each chunk as start and end sample in the full recording, which checks the offset and
    // the length together.
    auto cuts = [](const Samples& samples, std::optional<DecodingOptions> options = std::nullopt) {
        auto chunks = VADAudioChunker().splitAudio(samples, 480000, options);
        EXPECT_TRUE(chunks.ok());
        Ranges out;
        for (const AudioChunk& chunk : chunks.value()) {
            out.emplace_back(chunk.seekOffsetIndex, chunk.seekOffsetIndex + static_cast<std::int64_t>(chunk.audioSamples.size()));
        }
        return out;
    };
    EXPECT_EQ(cuts(tone(480000)), (Ranges{{0, 480000}}));
    // A remainder that is too short makes no chunk: 1 sample here and 10000 in the last case are
    // dropped, while 40000 samples, or 2.5 s, are kept. A steady tone has no pause, so the cuts
    // fall at the full 480000.
    EXPECT_EQ(cuts(tone(480001)), (Ranges{{0, 480000}}));
    EXPECT_EQ(cuts(tone(1000000)), (Ranges{{0, 480000}, {480000, 960000}, {960000, 1000000}}));
    EXPECT_EQ(cuts(tone(970000)), (Ranges{{0, 480000}, {480000, 960000}}));

    Samples withPause = tone(600000);
    // The pause is in the second half of the first window, from 320000 to 336000, and the cut goes
    // to its middle at 328000, away from any speech.
    std::fill(withPause.begin() + 240000 + 50 * 1600, withPause.begin() + 240000 + 60 * 1600, 0.0f);
    EXPECT_EQ(cuts(withPause).front(), (std::pair<std::int64_t, std::int64_t>{0, 328000}));

    Samples quietHalf = tone(600000);
    std::fill(quietHalf.begin() + 240000, quietHalf.begin() + 480000, 0.0f);
    // All 150 frames from 240000 to 480000 are silent, so the split comes after 75 of them, at
    // 360000.
    EXPECT_EQ(VADAudioChunker().findSplitPoint(quietHalf, 0, 480000), 240000 + 75 * 1600);

    // Clip ranges: clamped to the samples, empty and too-short ones give nothing.
    EXPECT_EQ(cuts(tone(600000), DecodingOptions{.clipTimestamps = {10, 20}}), (Ranges{{160000, 320000}}));
    EXPECT_EQ(cuts(tone(600000), DecodingOptions{.clipTimestamps = {20, 10}}), Ranges{});
    EXPECT_EQ(cuts(tone(600000), DecodingOptions{.clipTimestamps = {10, 10.5f}}), Ranges{});
    EXPECT_EQ(cuts(tone(600000), DecodingOptions{.clipTimestamps = {-5, 2}}), (Ranges{{0, 32000}}));
    EXPECT_EQ(cuts(tone(600000), DecodingOptions{.clipTimestamps = {50, 60}}), Ranges{});
    EXPECT_EQ(cuts(tone(600000), DecodingOptions{.clipTimestamps = {30, 60}}), (Ranges{{480000, 600000}}));
}

TEST(AudioChunking, ApplySeekOffsets)
{
    // The offsets are applied to the results in place, so each chunk needs an object of its own.
    auto makeResult = [] {
        TranscriptionSegment segment{.seek = 0, .start = 1.0f, .end = 2.5f,
                                     .words = std::vector<WordTiming>{{" hi", {1}, 1.2f, 1.8f, 0.9f}}};
        return std::make_shared<TranscriptionResult>(" hi", std::vector<TranscriptionSegment>{segment}, "en",
                                                     TranscriptionTimings{});
    };
    auto first = makeResult();
    auto second = makeResult();
    auto far = makeResult();
    // Chunk i belongs to outcome i. The samples can stay empty, as only the offsets are needed.
    std::vector<AudioChunk> chunks{{0, {}}, {480000, {}}, {480000, {}}, {20000001, {}}};
    std::vector<ChunkResults> outcomes{
        std::vector<std::shared_ptr<TranscriptionResult>>{first},
        WhisperError(WhisperError::Kind::decodingFailed, "Decoding failed"),
        std::vector<std::shared_ptr<TranscriptionResult>>{second},
        std::vector<std::shared_ptr<TranscriptionResult>>{far},
    };
    // Has to exist before the call below, which logs the failed chunk.
    LogCapture log(Logging::LogLevel::debug);
    auto moved = AudioChunking::applySeekOffsets(outcomes, chunks);
    // The failed outcome is skipped without shifting the others: the third still gets its own
    // offset, not that of the second place it now takes.
    ASSERT_EQ(moved.size(), 3u);
    // Compares pointers: the same objects come back, not copies.
    EXPECT_EQ(moved[0], first);
    EXPECT_EQ(first->seekTime(), 0.0f);
    EXPECT_EQ(first->segments()[0].start, 1.0f);
    EXPECT_EQ(moved[1], second);
    auto segment = second->segments()[0];
    EXPECT_EQ(segment.seek, 480000);
    // 480000 samples are 30 s, added to the segment and word times alike.
    EXPECT_EQ(segment.start, 31.0f);
    EXPECT_EQ(segment.end, 32.5f);
    EXPECT_EQ((*segment.words)[0].start, 31.2f);
    EXPECT_EQ((*segment.words)[0].end, 31.8f);
    EXPECT_EQ(second->seekTime(), 30.0f);
    // Past 16,777,216 samples a float offset would be off by a sample; the integer one is exact.
    EXPECT_EQ(far->segments()[0].seek, 20000001);
    auto messages = log.messages();
    // The number in the message is the chunk's place among all outcomes, counted from 0.
    ASSERT_EQ(std::count(messages.begin(), messages.end(), "Error transcribing chunk 1: Decoding failed"), 1);
}
