#pragma once

#include "SpeakerActivity.h"

#include "marlowave/ANEMemoryOptimizer.h"
#include "marlowave/Result.h"

#include <mlrt/DictionaryFeatureProvider.h>
#include <mlrt/Model.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace marlowave {

// Runs the segmentation model on one chunk and decodes its powerset classes into the activity of
// three local speakers.
class SegmentationProcessor {
public:
    static constexpr std::int64_t powersetClasses = 7;

    struct Output {
        SpeakerActivity activity;
        mlrt::DictionaryFeatureProvider features;
    };

    // The samples are cut or zero-padded to inputSize. Safe to call from several threads at once.
    Result<Output> segmentChunk(std::span<const float> samples, const mlrt::Model& model, std::int64_t inputSize,
                                const mlrt::PredictionOptions& options = {}) const;

    // Batch 0's class scores, one row per frame; refuses an output that is not [batch, frames, 7] with
    // at least one frame.
    static Result<std::vector<std::vector<std::vector<float>>>> outputToFrames(const mlrt::MultiArray& segments);
    // Each frame's arg-max class (the lowest on ties) to the speakers it stands for.
    SpeakerActivity powersetToSpeakers(const std::vector<std::vector<std::vector<float>>>& scores) const;

private:
    ANEMemoryOptimizer m_memoryOptimizer;
};

}
