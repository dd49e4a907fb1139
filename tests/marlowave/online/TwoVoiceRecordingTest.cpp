#include "ScriptedDiariser.h"

#include "online/DiarizerManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace marlowave;

namespace {

struct Turn {
    double start;
    double end;
    int voice; // 1 low, 2 high
};

// A low voice (200 Hz) and a high voice (1100 Hz) taking turns with silences, one turn across the 10 s
// chunk boundary and two that follow each other without a pause.
const std::vector<Turn> turns{
    {0.50, 6.20, 1}, {7.03, 13.41, 2}, {14.20, 19.55, 1}, {21.00, 26.37, 2}, {26.37, 29.10, 1}, {31.60, 38.90, 2},
};
constexpr double recordingSeconds = 40;

std::vector<float> recording()
{
    std::vector<float> audio(size_t(recordingSeconds * 16000), 0.0f);
    for (const Turn& turn : turns) {
        const double hertz = turn.voice == 1 ? 200 : 1100;
        for (auto i = size_t(std::lround(turn.start * 16000)); i < size_t(std::lround(turn.end * 16000)); ++i)
            audio[i] = float(0.3 * std::sin(2 * std::numbers::pi * hertz * double(i) / 16000));
    }
    return audio;
}

}

// Frames past 589 x 270 samples of a chunk are never seen by the segmentation, so the truth is each
// turn cut to the part of every chunk that the frames cover.
TEST(TwoVoiceRecording, SpansLandWithinOneFrameOfTheTruth)
{
    const auto models = ScriptedDiariser::make(ScriptedDiariser::Reading::tones);
    DiarizerManager diarizer;
    diarizer.initialize(DiarizerModels{models.segmentation, models.embedding, 0});
    auto result = diarizer.diarize(recording(), 16000);
    ASSERT_TRUE(result) << result.error().message;

    struct Span {
        double start, end;
        int voice;
    };
    std::vector<Span> truth;
    for (int chunk = 0; chunk < 4; ++chunk) {
        const double first = chunk * 10.0, covered = first + 589 * DiarizerManager::frameSeconds;
        std::vector<Span> inChunk;
        for (const Turn& turn : turns)
            if (turn.end > first && turn.start < covered)
                inChunk.push_back({std::max(turn.start, first), std::min(turn.end, covered), turn.voice});
        truth.insert(truth.end(), inChunk.begin(), inChunk.end());
    }
    ASSERT_EQ(result->segments.size(), truth.size());
    // The low voice talks first, so it is speaker "1" throughout.
    for (size_t i = 0; i < truth.size(); ++i) {
        const TimedSpeakerSegment& segment = result->segments[i];
        EXPECT_EQ(segment.speakerId, truth[i].voice == 1 ? "1" : "2") << "turn " << i;
        EXPECT_NEAR(segment.startTimeSeconds, truth[i].start, DiarizerManager::frameSeconds) << "turn " << i;
        EXPECT_NEAR(segment.endTimeSeconds, truth[i].end, DiarizerManager::frameSeconds) << "turn " << i;
    }
    EXPECT_EQ(diarizer.speakerManager().speakerIds(), (std::vector<std::string>{"1", "2"}));
}
