/*
 * Merges several transcription results into one, and moves, prints and compares their parts.
 * combineResults walks the results in the given order, renumbers copies of their segments and
 * passes the collected timings to combinedTimings. A segment keeps its times in seconds but its
 * seek in samples, so shiftSegment has to move both units. The two word-list functions share one
 * rule of agreement, since wordsAfterCommonPrefix skips as many words as commonWordPrefix returns.
 * Nothing is kept between calls.
 */
#include "TranscriptionUtilities.h"

#include "Constants.h"
#include "Extensions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sottovox {

namespace {

// Merges field by field through pointers to members: the earliest start, the longest load, the sum
// of the work. An empty list returns early with zeros, because the lambdas below read all.front().
TranscriptionTimings combinedTimings(const std::vector<TranscriptionTimings>& all)
{
    TranscriptionTimings merged;
// Each field the list macro names starts at 0, so a field that no group below covers ends up as 0
// and not as the type's own default.
#define SOTTOVOX_ZERO_TIMING(name, initial) merged.name = 0;
    SOTTOVOX_TIMINGS_FIELDS(SOTTOVOX_ZERO_TIMING)
#undef SOTTOVOX_ZERO_TIMING
    if (all.empty())
        return merged;
    const auto smallest = [&](double TranscriptionTimings::*field) {
        double value = all.front().*field;
        for (const TranscriptionTimings& timings : all)
            if (timings.*field < value)
                value = timings.*field;
        return value;
    };
    const auto largest = [&](double TranscriptionTimings::*field) {
        double value = all.front().*field;
        for (const TranscriptionTimings& timings : all)
            if (value < timings.*field)
                value = timings.*field;
        return value;
    };
    const auto sum = [&](double TranscriptionTimings::*field) {
        double value = 0;
        for (const TranscriptionTimings& timings : all)
            value += timings.*field;
        return value;
    };
    using T = TranscriptionTimings;
    for (auto field : {&T::pipelineStart, &T::firstTokenTime})
        merged.*field = smallest(field);
    // Load times take the maximum: two results that both report 2 s of model loading merge to 2 s,
    // not 4.
    for (auto field : {&T::modelLoading, &T::prewarmLoadTime, &T::encoderLoadTime, &T::decoderLoadTime, &T::tokenizerLoadTime})
        merged.*field = largest(field);
    for (auto field :
         {&T::inputAudioSeconds, &T::audioLoading, &T::audioProcessing, &T::logmels, &T::encoding, &T::prefill,
          &T::decodingInit, &T::decodingLoop, &T::decodingPredictions, &T::decodingFiltering, &T::decodingSampling,
          &T::decodingFallback, &T::decodingWindowing, &T::decodingKvCaching, &T::decodingWordTimestamps,
          &T::decodingNonPrediction, &T::totalAudioProcessingRuns, &T::totalLogmelRuns, &T::totalEncodingRuns,
          &T::totalDecodingLoops, &T::totalKVUpdateRuns, &T::totalTimestampAlignmentRuns, &T::totalDecodingFallbacks,
          &T::totalDecodingWindows})
        merged.*field = sum(field);
    // The latest moment at which a run ended. It starts from the first run and not from 0, so the
    // result is right wherever the clock has its origin.
    double spanEnd = all.front().pipelineStart + all.front().fullPipeline;
    for (const TranscriptionTimings& timings : all)
        spanEnd = std::max(spanEnd, timings.pipelineStart + timings.fullPipeline);
    // The smaller of total work and elapsed span. Runs starting at 10 and 12 that take 5 s each
    // overlap, so the span 17 - 10 = 7 wins over the sum 10; starts at 0 and 100 leave a gap, so
    // the sum 10 wins over the span 105.
    merged.fullPipeline = std::min(sum(&T::fullPipeline), spanEnd - merged.pipelineStart);
    return merged;
}

std::string twoDecimals(float value)
{
    // The longest finite float has 39 digits before the point, so with sign, decimals and
    // terminator it fits in 64 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", double(value));
    return text;
}

} // namespace

std::shared_ptr<TranscriptionResult> TranscriptionUtilities::combineResults(
    const std::vector<std::shared_ptr<TranscriptionResult>>& results,
    const std::optional<std::vector<WordTiming>>& confirmedWords)
{
    std::string text;
    // Confirmed words replace the results' texts even when the list is empty, which then gives an
    // empty text. They are joined without a separator, so any spacing must be part of the words
    // themselves.
    if (confirmedWords) {
        for (const WordTiming& word : *confirmedWords)
            text += word.word;
    } else {
        for (std::size_t i = 0; i < results.size(); ++i)
            text += (i ? " " : "") + (results[i] ? results[i]->text() : std::string());
    }
    std::vector<TranscriptionSegment> segments;
    std::vector<TranscriptionTimings> timings;
    std::optional<std::string> language;
    std::int64_t position = 0;
    // Null results are skipped here and do not advance position, so the ids depend on the non-null
    // results alone.
    for (const auto& result : results) {
        if (!result)
            continue;
        std::int64_t s = 0;
        // Taken by value, so the new id goes to a copy and the move below empties that copy, not
        // the source result.
        for (TranscriptionSegment segment : result->segments()) {
            segment.id = position + s++;
            segments.push_back(std::move(segment));
        }
        if (!language)
            language = result->language();
        timings.push_back(result->timings());
        ++position;
    }
    return std::make_shared<TranscriptionResult>(text, std::move(segments), language.value_or(Constants::defaultLanguageCode),
                                                 combinedTimings(timings), std::nullopt);
}

TranscriptionSegment TranscriptionUtilities::shiftSegment(TranscriptionSegment segment, float seconds)
{
    const float samples = seconds * 16000.0f;
    // Converting a float outside the int64 range is undefined, so NaN, infinity and anything near
    // the 9.22e18 limit are turned away before the cast. The seconds below are shifted in any
    // case.
    if (std::isfinite(samples) && std::fabs(samples) < 9.0e18f) {
        // The cast drops the fraction toward zero: 1.5 s gives 24000 samples, while 0.00001 s
        // gives 0.16 and moves nothing.
        const std::int64_t offset = std::int64_t(samples);
        std::int64_t moved = 0;
        // The sum goes to a separate variable, so an overflow leaves the old seek in place.
        if (!__builtin_add_overflow(segment.seek, offset, &moved))
            segment.seek = moved;
    }
    segment.start += seconds;
    segment.end += seconds;
    if (segment.words)
        for (WordTiming& word : *segment.words) {
            word.start += seconds;
            word.end += seconds;
        }
    return segment;
}

std::vector<std::string> TranscriptionUtilities::segmentLines(const std::vector<TranscriptionSegment>& segments,
                                                              bool withTimestamps)
{
    std::vector<std::string> lines;
    for (const TranscriptionSegment& segment : segments)
        lines.push_back(withTimestamps ? "[" + twoDecimals(segment.start) + " --> " + twoDecimals(segment.end) + "] " + segment.text
                                       : segment.text);
    return lines;
}

std::vector<WordTiming> TranscriptionUtilities::commonWordPrefix(const std::vector<WordTiming>& first,
                                                                 const std::vector<WordTiming>& second)
{
    std::vector<WordTiming> prefix;
    for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i) {
        if (normalizedText(first[i].word) != normalizedText(second[i].word))
            break;
        // The word is taken from the second list, so the prefix carries that list's timings and
        // spelling where the two differ.
        prefix.push_back(second[i]);
    }
    return prefix;
}

// The span points into `second` and copies nothing, so that vector must outlive it and stay
// unmodified; a temporary argument would leave it dangling. With words a b c against a b d e, it
// covers d e.
std::span<const WordTiming> TranscriptionUtilities::wordsAfterCommonPrefix(const std::vector<WordTiming>& first,
                                                                           const std::vector<WordTiming>& second)
{
    return std::span<const WordTiming>(second).subspan(commonWordPrefix(first, second).size());
}

} // namespace sottovox
