/*
 * Declares two independent passes over a decoded window: one cuts tokens into segments and moves
 * seek, the other takes finished segments and gives them words with times. The second runs the
 * static steps in a fixed order, from path to words, duration limits, trimming, punctuation and
 * last the spread over the segments. The class has no fields, so everything travels through
 * arguments and return values.
 */
#pragma once

#include "DecodingOptions.h"
#include "DecodingResult.h"
#include "Result.h"
#include "TranscriptionSegment.h"
#include "WhisperError.h"
#include "WhisperTokenizer.h"

#include "mlrt/MultiArray.h"

#include <optional>
#include <utility>

namespace sottovox {

// Cuts a window's tokens into timed segments at its timestamp tokens, and times their words by
// dynamic time warping over the decoder's alignment weights.
class SegmentSeeker {
public:
    // Two lists of equal length read in pairs: token row textIndexes[k] is matched to frame
    // timeIndexes[k]. Rows and frames may repeat but do not go back.
    struct Path {
        std::vector<std::int64_t> textIndexes;
        std::vector<std::int64_t> timeIndexes;
    };

    // The new seek, and the segments (none when the window is skipped as silence).
    std::pair<std::int64_t, std::optional<std::vector<TranscriptionSegment>>> splitIntoSegments(
        const DecodingResult& result, const DecodingOptions& options, std::int64_t segmentCount, std::int64_t seek,
        std::int64_t segmentSize, std::int64_t sampleRate, std::int64_t timeToken, const WhisperTokenizer& tokenizer) const;

    // Here seek counts samples at 16 kHz, while lastSpeechTimestamp is in seconds. Fails when the
    // weights have no shape or the working matrix cannot be made.
    Result<std::vector<TranscriptionSegment>, WhisperError> attachWordTimings(
        std::vector<TranscriptionSegment> segments, const mlrt::MultiArray& alignmentWeights, const WhisperTokenizer& tokenizer,
        std::int64_t seek, const std::string& leadingPunctuation, const std::string& trailingPunctuation,
        float lastSpeechTimestamp) const;

    static Result<Path, WhisperError> alignmentPath(const mlrt::MultiArray& matrix);
    static std::vector<WordTiming> wordAlignment(const std::vector<std::int64_t>& tokens, const mlrt::MultiArray& matrix,
                                                 const std::vector<float>& logProbs, const WhisperTokenizer& tokenizer,
                                                 const Path& path);
    // The capped median duration and the longest accepted one, both in seconds.
    static std::pair<float, float> wordDurationLimits(const std::vector<WordTiming>& words);
    static std::vector<WordTiming> trimLongWordDurations(std::vector<WordTiming> words, float maxDuration);
    static std::vector<WordTiming> attachPunctuation(const std::vector<WordTiming>& words, const std::string& leading,
                                                     const std::string& trailing);
    static std::vector<TranscriptionSegment> buildWordTimings(std::vector<TranscriptionSegment> segments,
                                                              const std::vector<WordTiming>& words, std::int64_t seek,
                                                              const WhisperTokenizer& tokenizer, float lastSpeechTimestamp,
                                                              float medianDuration, float maxDuration);
};

} // namespace sottovox
