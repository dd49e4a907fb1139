/*
 * Checks the tunables before a run and derives sample counts from the segmentation settings.
 * Validation goes through the rules one by one and returns the first failure, so a caller sees a
 * single problem at a time and later rules may rely on earlier ones. The window and hop sizes can
 * be asked for without validating, so their arithmetic copes with NaN, negative and very large
 * products itself.
 */
#include "OfflineDiarizerConfig.h"

#include "marlowave/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marlowave {

namespace {

std::int64_t truncatedCount(double value)
{
    // The negated test catches NaN as well as zero and negative products.
    if (!(value > 0))
        return 0;
    // Converting a double beyond the 64-bit range is undefined behaviour, so the limit sits a
    // little below 2^63, about 9.223e18.
    if (value >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

OfflineDiarizationError invalid(std::string message)
{
    return {OfflineDiarizationError::Case::invalidConfiguration, std::move(message)};
}

}

std::int64_t OfflineDiarizerConfig::Segmentation::windowSamples() const
{
    return truncatedCount(static_cast<double>(sampleRate) * windowDurationSeconds);
}

std::int64_t OfflineDiarizerConfig::Segmentation::stepSamples() const
{
    // With the defaults, 16000 × 10 gives 160000 samples and a step ratio of 0.2 a hop of 32000. A
    // window of 0 samples still gives a hop of 1.
    return std::max<std::int64_t>(1, truncatedCount(static_cast<double>(windowSamples()) * stepRatio));
}

std::optional<OfflineDiarizationError> OfflineDiarizerConfig::validate() const
{
    // Each rule is written so that a NaN fails it.
    const double threshold = clustering.threshold;
    if (!(threshold > 0 && threshold <= std::sqrt(2.0)))
        return invalid("clustering.threshold must be within (0, sqrt(2)], got " + shortestDecimal(threshold));
    if (!(clustering.warmStartFa > 0 && clustering.warmStartFb > 0))
        return invalid("clustering warm-start Fa/Fb must be positive (Fa=" + shortestDecimal(clustering.warmStartFa)
                       + ", Fb=" + shortestDecimal(clustering.warmStartFb) + ")");
    if (!(segmentation.windowDurationSeconds > 0))
        return invalid("segmentation.windowDurationSeconds must be positive, got "
                       + shortestDecimal(segmentation.windowDurationSeconds));
    if (segmentation.sampleRate < 1)
        return invalid("sampleRate must be positive");
    if (!(segmentation.stepRatio > 0 && segmentation.stepRatio <= 1))
        return invalid("segmentation.stepRatio must be within (0, 1], got " + shortestDecimal(segmentation.stepRatio));
    // Batch size failures have a case of their own, so a caller can tell them from other bad
    // settings.
    if (embedding.batchSize < 1)
        return OfflineDiarizationError{OfflineDiarizationError::Case::invalidBatchSize, "embeddingBatchSize must be > 0"};
    if (embedding.batchSize > 32)
        return OfflineDiarizationError{OfflineDiarizationError::Case::invalidBatchSize,
                                       "embeddingBatchSize must be <= 32 to fit PLDA batch limits"};
    if (vbx.maxIterations < 1)
        return invalid("maxVBxIterations must be > 0, got " + std::to_string(vbx.maxIterations));
    if (!(vbx.convergenceTolerance > 0))
        return invalid("convergenceTolerance must be positive");
    if (!(embedding.minSegmentDurationSeconds >= 0))
        return invalid("embedding.minSegmentDuration must be >= 0");
    if (!(postProcessing.minGapDurationSeconds >= 0))
        return invalid("minGapDuration must be >= 0");
    if (!(segmentation.minDurationOn >= 0))
        return invalid("segmentation.minDurationOn must be >= 0");
    if (!(segmentation.minDurationOff >= 0))
        return invalid("segmentation.minDurationOff must be >= 0");
    const float onset = segmentation.speechOnsetThreshold;
    const float offset = segmentation.speechOffsetThreshold;
    if (!(onset >= 0 && onset <= 1))
        return invalid("speechOnsetThreshold must be within [0, 1], got " + shortestFloatDecimal(onset));
    // Must follow the onset check, which bounds this one from above: with an onset of 0.5 an
    // offset of 0.6 fails, and an onset out of range is reported as such first.
    if (!(offset >= 0 && offset <= onset))
        return invalid("speechOffsetThreshold must be within [0, speechOnsetThreshold], got " + shortestFloatDecimal(offset));
    return std::nullopt;
}

}
