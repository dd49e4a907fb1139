/*
 * Turns chunk probabilities into speech segments, for a whole recording or chunk by chunk. The
 * first path collects the probabilities, has SpeechSegmentScan find sample ranges and converts
 * them to seconds, from which the audio pieces are cut. The streaming path keeps its progress in a
 * state that the caller passes in again with the next chunk, and reports the start and end of
 * speech as events. Each public method holds the mutex for its whole run.
 */
#include "SpeechSegmentScan.h"
#include "VadManager.h"
#include "VadThresholds.h"

#include <algorithm>
#include <cmath>

namespace marlowave {
namespace {

// Seconds rounded to the given decimal places, halves away from zero.
double roundedTime(std::int64_t sampleIndex, int decimalPlaces)
{
    // With one decimal place, sample 20000 is 1.25 s, scaled to 12.5, rounded to 13 and returned
    // as 1.3.
    const double scale = std::pow(10.0, decimalPlaces);
    return std::round(static_cast<double>(sampleIndex) / VadManager::sampleRate * scale) / scale;
}

}

Result<std::vector<VadSegment>> VadManager::segmentSpeech(std::span<const float> samples, const VadSegmentationConfig& config)
{
    std::lock_guard lock(m_mutex);
    return segmentSpeechLocked(samples, config);
}

Result<std::vector<VadSegment>> VadManager::segmentSpeechLocked(std::span<const float> samples, const VadSegmentationConfig& config)
{
    auto results = processAudioLocked(samples);
    if (!results)
        return results.error();
    if (results->empty() || samples.empty())
        return std::vector<VadSegment>{};
    std::vector<float> probabilities;
    probabilities.reserve(results->size());
    for (const VadResult& result : results.value())
        probabilities.push_back(result.probability);
    SpeechSegmentScan scan(VadThresholds::make(config, m_config.defaultThreshold), config, static_cast<std::int64_t>(samples.size()));
    std::vector<VadSegment> segments;
    for (const SpeechSegmentScan::Range& range : scan.ranges(probabilities))
        segments.push_back({static_cast<double>(range.start) / sampleRate, static_cast<double>(range.end) / sampleRate});
    return segments;
}

Result<std::vector<std::vector<float>>> VadManager::segmentSpeechAudio(std::span<const float> samples,
                                                                       const VadSegmentationConfig& config)
{
    std::lock_guard lock(m_mutex);
    auto segments = segmentSpeechLocked(samples, config);
    if (!segments)
        return segments.error();
    const auto count = static_cast<std::int64_t>(samples.size());
    std::vector<std::vector<float>> pieces;
    for (const VadSegment& segment : segments.value()) {
        auto start = segment.startSample(sampleRate);
        if (!start)
            return start.error();
        auto end = segment.endSample(sampleRate);
        if (!end)
            return end.error();
        // Clamping both ends, with last never below first, keeps the iterators inside the
        // recording; a segment beyond its end gives an empty piece.
        const std::int64_t first = std::clamp<std::int64_t>(start.value(), 0, count);
        const std::int64_t last = std::clamp<std::int64_t>(end.value(), first, count);
        pieces.emplace_back(samples.begin() + first, samples.begin() + last);
    }
    return pieces;
}

Result<VadStreamResult> VadManager::processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
                                                          const VadSegmentationConfig& config, bool returnSeconds,
                                                          int timeResolution)
{
    std::lock_guard lock(m_mutex);
    auto result = processChunkLocked(chunk, state.modelState);
    if (!result)
        return result.error();
    // Positions advance by the length passed in, even when the model saw a cut or padded chunk.
    const auto chunkSamples = static_cast<std::int64_t>(chunk.size());
    const VadThresholds thresholds = VadThresholds::make(config, m_config.defaultThreshold);
    VadStreamResult step{state, std::nullopt, result->probability};
    step.state.modelState = result->outputState;
    step.state.processedSamples = state.processedSamples + chunkSamples;
    const std::int64_t processed = step.state.processedSamples;
    if (step.probability >= thresholds.speech) {
        // Speech cancels a pending end, so a short pause does not split a segment.
        step.state.tempEndSample.reset();
        if (!state.triggered) {
            step.state.triggered = true;
            // The count already includes this chunk, so its length is taken off again: 12288
            // processed, 1600 padding and a 4096 chunk give 6592.
            const std::int64_t index = std::max<std::int64_t>(0, processed - thresholds.padSamples - chunkSamples);
            step.event = VadStreamEvent{VadStreamEvent::Kind::speechStart, index, std::nullopt};
        }
    } else if (step.probability < thresholds.silence && state.triggered) {
        // The first quiet chunk sets the mark at its own end and later ones keep it. A probability
        // between the two thresholds neither moves nor clears it.
        const std::int64_t silenceStart = step.state.tempEndSample.value_or(processed);
        step.state.tempEndSample = silenceStart;
        if (processed - silenceStart >= thresholds.minSilenceSamples) {
            // Taking off one chunk moves the mark back to where the quiet chunk began, if chunks
            // are equally long. With a mark of 20480, padding 1600 and 8000 samples of minimum
            // silence, 4096-sample chunks report the end at 28672 processed, with index 17984.
            const std::int64_t index = std::max<std::int64_t>(0, silenceStart + thresholds.padSamples - chunkSamples);
            step.event = VadStreamEvent{VadStreamEvent::Kind::speechEnd, index, std::nullopt};
            step.state.triggered = false;
            step.state.tempEndSample.reset();
        }
    }
    if (step.event && returnSeconds)
        step.event->time = roundedTime(step.event->sampleIndex, timeResolution);
    return step;
}

}
