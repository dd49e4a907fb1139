/*
 * Turns the per-frame flags of a subclass into sample ranges, seconds and the longest pause. The
 * frame length links the units, so ranges are right only if voiceActivity returns one flag per
 * frame of that length.
 */
#include "VoiceActivityDetector.h"

#include <algorithm>

namespace sottovox {

std::vector<VoiceActivityDetector::Range> VoiceActivityDetector::activeSampleRanges(const std::vector<float>& samples) const
{
    const auto count = static_cast<std::int64_t>(samples.size());
    std::vector<bool> flags = voiceActivity(samples);
    std::vector<Range> ranges;
    // Starting as unvoiced makes the first voiced frame open a range, so ranges.back() is never
    // reached on an empty list.
    bool previousUnvoiced = true;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i]) {
            std::int64_t start = static_cast<std::int64_t>(i) * m_frameLengthSamples;
            // The last frame may be partial. With 1600-sample frames, 7500 samples and flags 0 1 1
            // 0 1, the ranges are [1600, 4800) and [6400, 7500).
            std::int64_t end = std::min(count, start + m_frameLengthSamples);
            if (previousUnvoiced)
                ranges.emplace_back(start, end);
            else
                ranges.back().second = end;
        }
        previousUnvoiced = !flags[i];
    }
    return ranges;
}

float VoiceActivityDetector::frameToSeconds(std::int64_t frame) const
{
    return static_cast<float>(frame * m_frameLengthSamples) / static_cast<float>(m_sampleRate);
}

std::optional<VoiceActivityDetector::Range> VoiceActivityDetector::longestSilence(const std::vector<bool>& flags)
{
    std::optional<Range> longest;
    const auto count = static_cast<std::int64_t>(flags.size());
    std::int64_t i = 0;
    while (i < count) {
        if (flags[i]) {
            ++i;
            continue;
        }
        std::int64_t j = i;
        while (j < count && !flags[j])
            ++j;
        // The strict comparison keeps the earlier of two equal runs: flags 1 0 0 1 0 0 give {1,
        // 3}.
        if (!longest || j - i > longest->second - longest->first)
            longest = Range{i, j};
        i = j;
    }
    return longest;
}

} // namespace sottovox
