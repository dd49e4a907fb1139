#pragma once

#include "VadSegmentationConfig.h"
#include "VadThresholds.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace marlowave {

// The hysteresis scan over per-window speech probabilities (one window per 4096 samples) that finds
// speech ranges, splits speech longer than the limit at its best silence, and pads the ranges.
class SpeechSegmentScan {
public:
    struct Range {
        std::int64_t start;
        std::int64_t end;
        bool operator==(const Range&) const = default;
    };

    SpeechSegmentScan(const VadThresholds& thresholds, const VadSegmentationConfig& config, std::int64_t audioLength);

    // Padded and clamped sample ranges, in order; empty ones are dropped.
    std::vector<Range> ranges(const std::vector<float>& probabilities);

private:
    struct CandidateSilence {
        std::int64_t start;
        std::int64_t duration;
        float minProbability;
    };
    struct PendingSilence {
        std::int64_t start;
        float minProbability;
    };

    void window(std::int64_t position, float probability);
    void silence(std::int64_t position, float probability);
    void forceSplit(std::int64_t position, float probability);
    std::optional<CandidateSilence> splitSilence() const;
    void addRange(std::int64_t start, std::int64_t end);
    void pad();

    VadThresholds m_thresholds;
    VadSegmentationConfig m_config;
    std::int64_t m_audioLength;
    bool m_triggered = false;
    std::int64_t m_segmentStart = 0;
    std::optional<PendingSilence> m_pending;
    std::vector<CandidateSilence> m_candidates;
    std::vector<Range> m_ranges;
};

}
