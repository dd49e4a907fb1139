/*
 * Shifts each chunk's transcription from chunk time to the time of the whole recording and joins
 * the results into one list in chunk order. The result objects are changed through their shared
 * pointers, so applying the offsets twice would shift them twice.
 */
#include "AudioChunking.h"

#include "Logging.h"

namespace sottovox {
namespace {

void moveSegments(TranscriptionResult& result, std::int64_t offsetSamples, float offsetSeconds)
{
    // This is a copy, so the moved segments must be set back on the result at the end.
    auto segments = result.segments();
    for (TranscriptionSegment& segment : segments) {
        segment.seek += offsetSamples;
        segment.start += offsetSeconds;
        segment.end += offsetSeconds;
        if (segment.words) {
            for (WordTiming& word : *segment.words) {
                word.start += offsetSeconds;
                word.end += offsetSeconds;
            }
        }
    }
    result.setSeekTime(offsetSeconds);
    result.setSegments(std::move(segments));
}

} // namespace

// Outcomes and chunks are matched by index, so chunks needs at least as many entries as outcomes.
std::vector<std::shared_ptr<TranscriptionResult>> AudioChunking::applySeekOffsets(const std::vector<ChunkResults>& outcomes,
                                                                                   const std::vector<AudioChunk>& chunks)
{
    std::vector<std::shared_ptr<TranscriptionResult>> output;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i]) {
            if (Logging::admits(Logging::LogLevel::debug))
                Logging::debug("Error transcribing chunk " + std::to_string(i) + ": " + outcomes[i].error().errorDescription());
            continue;
        }
        // Sample positions move by the exact integer offset; only the seconds go through floats.
        std::int64_t offsetSamples = chunks[i].seekOffsetIndex;
        // An offset of 480000 samples gives 30 s, so a word starting at 1.5 s moves to 31.5 s.
        float offsetSeconds = static_cast<float>(offsetSamples) / 16000.0f;
        for (const auto& result : outcomes[i].value()) {
            moveSegments(*result, offsetSamples, offsetSeconds);
            output.push_back(result);
        }
    }
    return output;
}

} // namespace sottovox
