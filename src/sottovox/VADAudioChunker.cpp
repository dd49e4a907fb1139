/*
 * Splits long audio into chunks that carry their start sample, cutting in silence where it can.
 * splitAudio goes through the clip ranges and asks findSplitPoint for a cut whenever more than one
 * full chunk remains. Each cut is where the next chunk starts, so chunks of one range follow
 * without gap or overlap.
 */
#include "VADAudioChunker.h"

#include "EnergyVAD.h"
#include "Logging.h"
#include "NumberText.h"

#include <algorithm>

namespace sottovox {

VADAudioChunker::VADAudioChunker(std::int64_t windowPadding, std::shared_ptr<VoiceActivityDetector> vad)
    : m_windowPadding(windowPadding), m_vad(vad ? std::move(vad) : std::make_shared<EnergyVAD>())
{
}

std::int64_t VADAudioChunker::findSplitPoint(const std::vector<float>& samples, std::int64_t start, std::int64_t end) const
{
    std::int64_t mid = start + (end - start) / 2;
    std::vector<bool> flags = mid == 0 && end == static_cast<std::int64_t>(samples.size())
        ? m_vad->voiceActivity(samples)
        : m_vad->voiceActivity(std::vector<float>(samples.begin() + mid, samples.begin() + end));
    auto silence = VoiceActivityDetector::longestSilence(flags);
    if (!silence)
        return end;
    auto [first, last] = *silence;
    // Frames count from mid, so the cut is moved back into whole-audio samples. With start 0, end
    // 480000, 1600-sample frames and silence over frames 40 to 50, it falls at 240000 + 45 × 1600
    // = 312000.
    return mid + (first + (last - first) / 2) * m_vad->frameLengthSamples();
}

Result<std::vector<AudioChunk>, WhisperError> VADAudioChunker::splitAudio(const std::vector<float>& samples,
                                                                          std::int64_t maxChunkLength,
                                                                          const std::optional<DecodingOptions>& options)
{
    const auto count = static_cast<std::int64_t>(samples.size());
    // Audio that fits in one chunk is returned whole, without looking at the clip ranges.
    if (count <= maxChunkLength)
        return std::vector<AudioChunk>{AudioChunk{0, samples}};
    std::vector<AudioChunk> chunks;
    for (auto [rangeStart, rangeEnd] : options.value_or(DecodingOptions{}).makeClampedSeekRanges(count)) {
        // A rest no longer than the padding is not made into a chunk. In a range ending at 500000
        // with padding 16000, a cut at 490000 ends the loop.
        std::int64_t stop = rangeEnd - m_windowPadding;
        std::int64_t start = rangeStart;
        while (start < stop) {
            std::int64_t end = start + maxChunkLength < rangeEnd
                ? findSplitPoint(samples, start, std::min(start + maxChunkLength, count))
                : rangeEnd;
            // Without progress the loop would never finish.
            if (end <= start)
                break;
            if (Logging::admits(Logging::LogLevel::debug))
                Logging::debug("Found chunk from " + fixedText(static_cast<float>(start) / 16000.0f, 2) + " to " +
                               fixedText(static_cast<float>(end) / 16000.0f, 2));
            chunks.push_back(AudioChunk{start, std::vector<float>(samples.begin() + start, samples.begin() + end)});
            start = end;
        }
    }
    return chunks;
}

} // namespace sottovox
