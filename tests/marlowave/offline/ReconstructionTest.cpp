/*
 * Checks how speaker weights per window become timed turns, on inputs small enough to work out by
 * hand. The helpers build a segmentation result and compare turns; the tests pass it to
 * OfflineReconstruction with a map from window and local speaker to cluster, the cluster centres
 * and the recording's length. The cases cover averaging where windows overlap, the speaker count
 * of a frame, and turns that are bridged, trimmed, cut at the recording's end or dropped when
 * short. The last test covers the mean embedding kept for a speaker.
 */
#include "LogRecorder.h"
#include "marlowave/offline/OfflineReconstruction.h"

#include <gtest/gtest.h>

using marlowave::OfflineDiarizerConfig;
using marlowave::OfflineReconstruction;
using marlowave::SegmentationOutput;
using marlowave::TimedSpeakerSegment;
using Weights = std::vector<std::vector<float>>;

namespace {

SegmentationOutput segmentation(std::vector<Weights> chunks, std::vector<double> offsets, double frameDuration, int speakers)
{
    SegmentationOutput output;
    output.numChunks = static_cast<int>(chunks.size());
    // The shape is read before the chunks are moved away, and the check is needed because front()
    // on an empty list is undefined.
    output.numFrames = chunks.empty() ? 0 : static_cast<int>(chunks.front().size());
    output.numSpeakers = speakers;
    output.speakerWeights = std::move(chunks);
    output.chunkOffsets = std::move(offsets);
    output.frameDuration = frameDuration;
    return output;
}

// Weights of one speaker over `frames` frames, 1 where `active` holds.
Weights track(int frames, const std::function<bool(int)>& active)
{
    Weights weights;
    for (int f = 0; f < frames; ++f)
        weights.push_back({active(f) ? 1.0f : 0.0f});
    return weights;
}

struct Turn {
    std::string speaker;
    float start;
    float end;
    float quality;
};

void expectTurns(const std::vector<TimedSpeakerSegment>& segments, const std::vector<Turn>& turns)
{
    // Stops the helper on a size mismatch, before the loop could index past the end of segments.
    ASSERT_EQ(segments.size(), turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segments[i].speakerId, turns[i].speaker);
        EXPECT_NEAR(segments[i].startTimeSeconds, turns[i].start, 1e-5);
        EXPECT_NEAR(segments[i].endTimeSeconds, turns[i].end, 1e-5);
        EXPECT_NEAR(segments[i].qualityScore, turns[i].quality, 1e-5);
    }
}

OfflineDiarizerConfig withoutMinimum(bool excludeOverlap)
{
    OfflineDiarizerConfig config;
    // With no minimum, a turn cannot vanish for being short, so a test sees the effect of its own
    // rule alone.
    config.embedding.minSegmentDurationSeconds = 0;
    config.embedding.excludeOverlap = excludeOverlap;
    return config;
}

}

TEST(OfflineReconstruction, WorkedExample)
{
    LogRecorder log;
    const auto input = segmentation({{{0.9f, 0}, {0.8f, 0}, {0.7f, 0.6f}}, {{0.5f, 0.8f}, {0.9f, 0}, {0.9f, 0}}}, {0, 2}, 1.0, 2);
    const std::vector<std::vector<double>> centroids{{1, 0}, {0, 1}};
    // In the second window local speaker 0 is cluster 1 and local speaker 1 is cluster 0. Frame 2
    // lies in both windows: cluster 0 gets (0.7 + 0.8) / 2 = 0.75 and cluster 1 gets (0.6 + 0.5) /
    // 2 = 0.55. The weights add up to 1.3 speakers, rounded to one, so S1 keeps the frame and S2
    // begins at 3 s.
    const auto segments = OfflineReconstruction(OfflineDiarizerConfig{}).buildSegments(input, {{0, 1}, {1, 0}}, centroids, 5);
    expectTurns(segments, {{"S1", 0, 3, (0.9f + 0.8f + 0.75f) / 3}, {"S2", 3, 5, 0.9f}});
    EXPECT_EQ(segments[0].embedding, (std::vector<float>{1, 0}));
    EXPECT_EQ(segments[1].embedding, (std::vector<float>{0, 1}));
    EXPECT_NE(segments[0].id, segments[1].id);
    EXPECT_EQ(log.messages(marlowave::AppLogger::Level::debug), (std::vector<std::string>{"Speaker-count histogram 1:5"}));
}

TEST(OfflineReconstruction, DegenerateInputIsEmpty)
{
    const OfflineReconstruction reconstruction{OfflineDiarizerConfig{}};
    EXPECT_TRUE(reconstruction.buildSegments(segmentation({}, {}, 1.0, 1), {}, {}, 3).empty());
    EXPECT_TRUE(reconstruction.buildSegments(segmentation({track(3, [](int) { return true; })}, {0}, 0.0, 1), {{0}}, {}, 3).empty());
    auto noFrames = segmentation({track(3, [](int) { return true; })}, {0}, 1.0, 1);
    // The weights stay in place, so it is the stated frame count of 0 that must give the empty
    // result.
    noFrames.numFrames = 0;
    EXPECT_TRUE(reconstruction.buildSegments(noFrames, {{0}}, {}, 3).empty());
}

TEST(OfflineReconstruction, MissingCentresAndAssignments)
{
    const OfflineReconstruction reconstruction{OfflineDiarizerConfig{}};
    // The offsets are left empty, and the single window is still placed at 0 s.
    const auto speech = segmentation({track(3, [](int) { return true; })}, {}, 1.0, 1);
    const auto noCentres = reconstruction.buildSegments(speech, {{0}}, {}, 3);
    expectTurns(noCentres, {{"S1", 0, 3, 1}});
    EXPECT_TRUE(noCentres[0].embedding.empty());

    // Unassigned frames still count as speech and fall to the lowest cluster, with no activation.
    const auto unassigned = reconstruction.buildSegments(speech, {}, {{1, 0}, {0, 1}}, 3);
    expectTurns(unassigned, {{"S1", 0, 3, 0}});
    // With two centres the valid clusters are 0 and 1, so cluster 2 is treated like no assignment.
    const auto outOfRange = reconstruction.buildSegments(speech, {{2}}, {{1, 0}, {0, 1}}, 3);
    expectTurns(outOfRange, {{"S1", 0, 3, 0}});
}

TEST(OfflineReconstruction, SpeakerCountRoundsHalvesToEven)
{
    // Frame 0 averages 0.5 speakers (none), frames 1 and 2 average 1.5 (two).
    const auto input = segmentation({{{0.5f, 0}, {1, 0.5f}, {1, 0.5f}}}, {0}, 1.0, 2);
    // Rounding halves up would turn frame 0 into speech, and rounding them down would lose S2.
    const auto segments = OfflineReconstruction(withoutMinimum(false)).buildSegments(input, {{0, 1}}, {{1}, {2}}, 3);
    expectTurns(segments, {{"S1", 1, 3, 1}, {"S2", 1, 3, 0.5f}});
}

TEST(OfflineReconstruction, GapsOfOneSpeakerAreBridged)
{
    const OfflineReconstruction reconstruction{OfflineDiarizerConfig{}};
    // 0.05 s frames: two-second turns one frame (0.05 s) or three frames (0.15 s) apart.
    const auto close = segmentation({track(81, [](int f) { return f != 40; })}, {0}, 0.05, 1);
    // The bridged turn keeps quality 1; averaging in the silent frame would give 80 / 81.
    expectTurns(reconstruction.buildSegments(close, {{0}}, {{1}}, 4.05), {{"S1", 0, 4.05f, 1}});
    const auto apart = segmentation({track(83, [](int f) { return f < 40 || f > 42; })}, {0}, 0.05, 1);
    expectTurns(reconstruction.buildSegments(apart, {{0}}, {{1}}, 4.15), {{"S1", 0, 2, 1}, {"S1", 2.15f, 4.15f, 1}});
}

TEST(OfflineReconstruction, ShortTurnsAreDropped)
{
    const OfflineReconstruction reconstruction{OfflineDiarizerConfig{}};
    // Nine frames of 0.1 s make 0.9 s and are dropped; ten make 1.0 s, which meets the default
    // minimum and is kept.
    const auto brief = segmentation({track(20, [](int f) { return f < 9; })}, {0}, 0.1, 1);
    EXPECT_TRUE(reconstruction.buildSegments(brief, {{0}}, {{1}}, 2).empty());
    const auto second = segmentation({track(20, [](int f) { return f < 10; })}, {0}, 0.1, 1);
    expectTurns(reconstruction.buildSegments(second, {{0}}, {{1}}, 2), {{"S1", 0, 1, 1}});
}

TEST(OfflineReconstruction, OverlapsAreTrimmedWhenExclusive)
{
    // S1 speaks 0–4 s, S2 2–6 s.
    const auto input = segmentation({{{1, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 1}}}, {0}, 1.0, 2);
    // Excluding overlap is the default. S2 loses 2–4 s to the earlier turn, and its quality of 0.5
    // matches the two of its four seconds that are left.
    OfflineDiarizerConfig exclusive;
    expectTurns(OfflineReconstruction(exclusive).buildSegments(input, {{0, 1}}, {{1}, {2}}, 6),
                {{"S1", 0, 4, 1}, {"S2", 4, 6, 0.5f}});
    OfflineDiarizerConfig overlapping;
    overlapping.embedding.excludeOverlap = false;
    expectTurns(OfflineReconstruction(overlapping).buildSegments(input, {{0, 1}}, {{1}, {2}}, 6),
                {{"S1", 0, 4, 1}, {"S2", 2, 6, 1}});
}

TEST(OfflineReconstruction, TurnsEndWithTheRecording)
{
    // Three windows of ten one-second frames, 2 s apart, the last reaching to 14 s: S1 speaks in every
    // frame, as a network may over padding, and S2 in the last window's frames from 3 on, alone only from 10 s.
    std::vector<Weights> windows;
    for (int w = 0; w < 3; ++w) {
        Weights weights;
        for (int f = 0; f < 10; ++f)
            weights.push_back({1.0f, w == 2 && f >= 3 ? 1.0f : 0.0f});
        windows.push_back(weights);
    }
    // S2 is active from 7 s, but up to 10 s three windows average (1 + 1 + 2) / 3, about 1.33
    // speakers, rounded to one. At 10 s two windows remain and average 1.5, rounded to two, so S2
    // starts there.
    const auto input = segmentation(windows, {0, 2, 4}, 1.0, 2);
    struct Case {
        // The windows reach 14 s whatever the recording's length, so turns must be cut here, even
        // inside a frame, as at 4.5.
        double seconds;
        std::vector<Turn> turns;
    };
    const std::vector<Case> cases{
        {4.5, {{"S1", 0, 4.5f, 1}}},
        {10, {{"S1", 0, 10, 1}}},
        {12.5, {{"S1", 0, 12.5f, 1}, {"S2", 10, 12.5f, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        expectTurns(OfflineReconstruction(withoutMinimum(false)).buildSegments(input, {{0, 1}, {0, 1}, {0, 1}}, {{1, 0}, {0, 1}}, c.seconds),
                    c.turns);
    }
    EXPECT_TRUE(OfflineReconstruction(withoutMinimum(false)).buildSegments(input, {{0, 1}}, {{1, 0}}, 0).empty());
}

TEST(OfflineReconstruction, SpeakerDatabaseAveragesEachLabel)
{
    const std::vector<TimedSpeakerSegment> segments{
        {"a", "S1", {1, 0}, 0, 1, 1}, {"b", "S2", {4, 4}, 1, 2, 1}, {"c", "S1", {0, 1}, 2, 3, 1}};
    // A plain mean, not scaled to unit length: S1 is ({1, 0} + {0, 1}) / 2, and S2, with one
    // segment, stays {4, 4}.
    const auto database = OfflineReconstruction::buildSpeakerDatabase(segments);
    ASSERT_EQ(database.size(), 2u);
    EXPECT_EQ(database.at("S1"), (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(database.at("S2"), (std::vector<float>{4, 4}));
}
