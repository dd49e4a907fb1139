#pragma once

#include <mlrt/Model.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Deterministic stand-ins for the two diarisation networks, with the real models' feature names and
// shapes, so the pipeline's rules can be checked frame by frame.
namespace ScriptedDiariser {

constexpr std::int64_t frameSamples = 270;
constexpr std::int64_t frames = 589;
constexpr std::int64_t windowSamples = 160000;

// How the segmentation stand-in reads a frame of its input.
enum class Reading {
    // Sample f x 270 holds class / 10: the powerset class of frame f is written into the audio. Class 9
    // in a chunk's first frame makes the segmentation fail, voice 9 there the embedding.
    coded,
    // Silence below an RMS of 0.01 is class 0; otherwise few zero crossings are local speaker 0 (a low
    // voice) and many are local speaker 1 (a high voice).
    tones,
    // Every frame is local speaker 0 with the low voice, silence and zero padding included, the way a
    // random network hears speech anywhere.
    alwaysLow,
};

struct Counters {
    std::atomic<int> segmentationRuns{0};
    std::atomic<int> embeddingRuns{0};
    std::vector<float> lastAudioInput; // the segmentation input of the last run
    // Predictions of either model running now, the most seen at once, and the most threads any was allowed.
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> mostThreads{0};
};

// Each failure names its network.
inline constexpr const char* segmentationRefusal = "the scripted segmentation refuses the chunk";
inline constexpr const char* embeddingRefusal = "the scripted embedding refuses the chunk";

// The embedding stand-in gives, over the masked frames of row 0, how much of them is a low voice
// (element 0) and a high voice (element 1), as a unit vector: one voice is orthogonal to the other.
// In coded reading sample f x 270 + 1 holds voice / 10 (1 low, 2 high).
struct Models {
    mlrt::Model segmentation;
    mlrt::Model embedding;
    std::shared_ptr<Counters> counters;
};

// Both models have that many threads. With more than one, the first segmentation run takes 60 ms longer
// than the others, so chunks predicted side by side finish out of order.
Models make(Reading reading, int threads = 1);
// A segmentation model whose output lacks "segments", and an embedding model whose output lacks
// "embedding".
mlrt::Model segmentationWithoutOutput();
mlrt::Model embeddingWithoutOutput(std::shared_ptr<Counters> counters);
// An embedding model whose every prediction fails.
mlrt::Model failingEmbedding();

// Audio in coded reading: one class and one voice per frame, 270 samples each.
std::vector<float> codedAudio(const std::vector<int>& classes, const std::vector<int>& voices);

}
