/*
 * Turns a list of speech probabilities into sample ranges with a small state machine. ranges feeds
 * each window to window(), which opens a segment at the speech threshold and passes quiet windows
 * to silence(), where a long enough silence closes it; a segment over the limit goes to
 * forceSplit(). Ranges collect unpadded, and pad() widens them at the end. The state is not reset
 * between calls, so each scan needs a new object.
 */
#include "SpeechSegmentScan.h"

#include <algorithm>

namespace marlowave {

SpeechSegmentScan::SpeechSegmentScan(const VadThresholds& thresholds, const VadSegmentationConfig& config, std::int64_t audioLength)
    : m_thresholds(thresholds), m_config(config), m_audioLength(audioLength)
{
}

std::vector<SpeechSegmentScan::Range> SpeechSegmentScan::ranges(const std::vector<float>& probabilities)
{
    // Window i begins at sample i * 4096, so window 3 begins at 12288.
    for (size_t i = 0; i < probabilities.size(); ++i)
        window(static_cast<std::int64_t>(i) * 4096, probabilities[i]);
    // Speech still open when the windows run out reaches to the end of the audio, provided it
    // meets the minimum length.
    if (m_triggered && m_segmentStart < m_audioLength && m_audioLength - m_segmentStart >= m_thresholds.minSpeechSamples)
        m_ranges.push_back({m_segmentStart, m_audioLength});
    pad();
    return m_ranges;
}

void SpeechSegmentScan::window(std::int64_t position, float probability)
{
    if (probability >= m_thresholds.speech) {
        if (m_pending) {
            const std::int64_t length = position - m_pending->start;
            // Speech has returned before the silence was long enough to close the segment. If it
            // lasted more than candidateSamples, it is remembered as a place to split.
            if (length > m_thresholds.candidateSamples)
                m_candidates.push_back({m_pending->start, length, m_pending->minProbability});
            m_pending.reset();
        }
        if (!m_triggered) {
            m_triggered = true;
            m_segmentStart = position;
            return;
        }
    } else if (!m_triggered) {
        return;
    }
    // Tested before the silence handling, so an overlong segment is split even in a quiet window.
    // No limit set means no forced split.
    if (m_thresholds.maxSpeechSamples && position - m_segmentStart > *m_thresholds.maxSpeechSamples) {
        forceSplit(position, probability);
        return;
    }
    // Between the two thresholds nothing changes: the segment stays open and a pending silence
    // keeps running.
    if (probability >= m_thresholds.silence)
        return;
    silence(position, probability);
}

void SpeechSegmentScan::silence(std::int64_t position, float probability)
{
    if (!m_pending)
        m_pending = PendingSilence{position, probability};
    else
        m_pending->minProbability = std::min(m_pending->minProbability, probability);
    // With a minimum of 8192, a silence from sample 40960 closes the segment at the window at
    // 49152. The range then ends at 40960, where the silence began.
    if (position - m_pending->start < m_thresholds.minSilenceSamples)
        return;
    const std::int64_t end = m_pending->start;
    if (m_segmentStart < end && end - m_segmentStart >= m_thresholds.minSpeechSamples)
        addRange(m_segmentStart, end);
    m_triggered = false;
    m_pending.reset();
    m_candidates.clear();
}

void SpeechSegmentScan::forceSplit(std::int64_t position, float probability)
{
    const auto chosen = splitSilence();
    m_candidates.clear();
    m_pending.reset();
    if (!chosen) {
        // With no silence to split at, the segment is cut at the current window.
        if (m_segmentStart < position && position - m_segmentStart >= m_thresholds.minSpeechSamples)
            addRange(m_segmentStart, position);
        m_triggered = false;
        return;
    }
    if (m_segmentStart < chosen->start && chosen->start - m_segmentStart >= m_thresholds.minSpeechSamples)
        addRange(m_segmentStart, chosen->start);
    const std::int64_t resume = chosen->start + chosen->duration;
    if (resume >= position) {
        m_triggered = false;
        return;
    }
    // The segment stays open and continues from the end of the chosen silence, so the speech since
    // then is not lost.
    m_segmentStart = resume;
    // window() returns right after a split, so a quiet window has to start its pending silence
    // here.
    if (probability < m_thresholds.silence)
        silence(position, probability);
}

// The longest quiet-enough silence; failing that, the longest or the latest of all.
std::optional<SpeechSegmentScan::CandidateSilence> SpeechSegmentScan::splitSilence() const
{
    const auto longest = [](auto first, auto last) {
        return std::max_element(first, last, [](const CandidateSilence& a, const CandidateSilence& b) { return a.duration < b.duration; });
    };
    std::optional<CandidateSilence> chosen;
    for (const CandidateSilence& candidate : m_candidates) {
        // The strict comparison keeps the earlier of two equally long silences.
        if (candidate.minProbability <= m_config.silenceThresholdForSplit() && (!chosen || candidate.duration > chosen->duration))
            chosen = candidate;
    }
    if (chosen || m_candidates.empty())
        return chosen;
    if (m_config.useMaxPossibleSilenceAtMaxSpeech())
        return *longest(m_candidates.begin(), m_candidates.end());
    return m_candidates.back();
}

void SpeechSegmentScan::addRange(std::int64_t start, std::int64_t end)
{
    m_ranges.push_back({start, std::min(end, m_audioLength)});
}

void SpeechSegmentScan::pad()
{
    if (m_ranges.empty())
        return;
    // Shifts are computed from a copy, since the loop changes both neighbours of each gap.
    const std::vector<Range> found = m_ranges;
    const std::int64_t pad = m_thresholds.padSamples;
    m_ranges.front().start = std::max<std::int64_t>(0, found.front().start - pad);
    for (size_t i = 0; i + 1 < found.size(); ++i) {
        const std::int64_t gap = found[i + 1].start - found[i].end;
        // Neighbours share a gap too small for two full pads: with a pad of 800 and a gap of 1001
        // each side gets 500, so the ranges cannot overlap.
        const std::int64_t shift = gap < 2 * pad ? gap / 2 : pad;
        m_ranges[i].end = std::min(found[i].end + shift, m_audioLength);
        m_ranges[i + 1].start = std::max<std::int64_t>(0, found[i + 1].start - shift);
    }
    m_ranges.back().end = std::min(found.back().end + pad, m_audioLength);
    std::vector<Range> kept;
    for (Range range : m_ranges) {
        range.start = std::max<std::int64_t>(0, std::min(range.start, m_audioLength));
        range.end = std::max(range.start, std::min(range.end, m_audioLength));
        if (range.start < range.end)
            kept.push_back(range);
    }
    m_ranges = std::move(kept);
}

}
