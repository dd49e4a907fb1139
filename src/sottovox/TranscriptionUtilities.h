#pragma once

#include "TranscriptionResult.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sottovox {

// Helpers over results: merging, moving a segment in time, text lines, and where two word lists agree.
struct TranscriptionUtilities {
    // Texts joined with spaces (or the confirmed words' texts joined), segments copied with id = result
    // position + segment position, the first language, timings summed or bounded field by field, no seek time.
    static std::shared_ptr<TranscriptionResult> combineResults(
        const std::vector<std::shared_ptr<TranscriptionResult>>& results,
        const std::optional<std::vector<WordTiming>>& confirmedWords = std::nullopt);
    // Seek, times and word times moved by `seconds`; a seek offset that cannot be represented moves no seek.
    static TranscriptionSegment shiftSegment(TranscriptionSegment segment, float seconds);
    static std::vector<std::string> segmentLines(const std::vector<TranscriptionSegment>& segments, bool withTimestamps);
    // The leading words of `second` whose comparison keys equal those of `first`, pair by pair.
    static std::vector<WordTiming> commonWordPrefix(const std::vector<WordTiming>& first,
                                                    const std::vector<WordTiming>& second);
    static std::span<const WordTiming> wordsAfterCommonPrefix(const std::vector<WordTiming>& first,
                                                              const std::vector<WordTiming>& second);
};

} // namespace sottovox
