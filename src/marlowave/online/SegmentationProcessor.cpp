/*
 * Turns one chunk of audio into the per-frame activity of three local speakers. segmentChunk
 * copies the samples into an aligned input array, runs the model on it, and passes the "segments"
 * output through outputToFrames, which checks the shape, and then powersetToSpeakers, which
 * settles on one class per frame. A failure at any of these steps ends the call with an error, and
 * the model's outputs are handed back beside the decoded activity.
 */
#include "SegmentationProcessor.h"

#include "ModelError.h"

#include "marlowave/DiarizerError.h"
#include "marlowave/ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>
#include <array>
#include <vector>

namespace marlowave {

namespace {

// Local speakers of each powerset class; -1 marks no one.
constexpr std::array<std::array<int, 2>, 7> classSpeakers{{{-1, -1}, {0, -1}, {1, -1}, {2, -1}, {0, 1}, {0, 2}, {1, 2}}};

FrameActivity decodeFrame(const std::vector<float>& scores)
{
    // The position of the best score picks the row of classSpeakers, so a frame may hold at most
    // seven scores. A peak at index 5 gives {1, 0, 1}: speakers 0 and 2 talk at once.
    const auto best = std::max_element(scores.begin(), scores.end());
    FrameActivity activity{0, 0, 0};
    for (int speaker : classSpeakers[size_t(best - scores.begin())])
        if (speaker >= 0)
            activity[size_t(speaker)] = 1.0f;
    return activity;
}

}

Result<SegmentationProcessor::Output> SegmentationProcessor::segmentChunk(std::span<const float> samples,
                                                                          const mlrt::Model& model, std::int64_t inputSize,
                                                                          const mlrt::PredictionOptions& options) const
{
    auto audio = m_memoryOptimizer.createAlignedArray({1, 1, inputSize}, mlrt::ElementType::float32);
    if (!audio)
        return audio.error();
    // first() needs a count no larger than the span, which the minimum ensures when the chunk is
    // shorter than inputSize.
    const size_t copied = std::min(samples.size(), size_t(inputSize));
    m_memoryOptimizer.copySamples(samples.first(copied), audio.value(), 0);
    const ZeroCopyDiarizerFeatureProvider inputs({{"audio", mlrt::FeatureValue(audio.value())}});
    auto predicted = model.predict(inputs, options);
    if (!predicted)
        return fromModelError(predicted.error());
    const auto segments = predicted.value().multiArray("segments");
    if (!segments)
        return makeDiarizerError(DiarizerError::processingFailed, "Missing segments output from segmentation model");
    auto frames = outputToFrames(*segments);
    if (!frames)
        return frames.error();
    return Output{powersetToSpeakers(frames.value()), std::move(predicted.value())};
}

Result<std::vector<std::vector<std::vector<float>>>> SegmentationProcessor::outputToFrames(const mlrt::MultiArray& segments)
{
    const auto& shape = segments.shape();
    // Checked before any value is read: the loops below index by this shape, and the class count
    // keeps decodeFrame inside its table.
    if (shape.size() != 3 || shape[0] < 1 || shape[1] < 1 || shape[2] != powersetClasses)
        return makeDiarizerError(DiarizerError::processingFailed, "Segmentation output is not [batch, frames, 7]");
    const std::int64_t frameCount = shape[1];
    std::vector<std::vector<float>> frames(static_cast<size_t>(frameCount), std::vector<float>(static_cast<size_t>(powersetClasses)));
    for (std::int64_t f = 0; f < frameCount; ++f)
        for (std::int64_t c = 0; c < powersetClasses; ++c)
            frames[size_t(f)][size_t(c)] = float(segments.valueAt({0, f, c}));
    // The batch level is kept, with a single entry, because powersetToSpeakers expects it.
    return std::vector<std::vector<std::vector<float>>>{std::move(frames)};
}

SpeakerActivity SegmentationProcessor::powersetToSpeakers(const std::vector<std::vector<std::vector<float>>>& scores) const
{
    SpeakerActivity activity;
    activity.reserve(scores.size());
    for (const auto& batch : scores) {
        std::vector<FrameActivity> frames;
        frames.reserve(batch.size());
        for (const auto& frame : batch)
            frames.push_back(decodeFrame(frame));
        activity.push_back(std::move(frames));
    }
    return activity;
}

}
