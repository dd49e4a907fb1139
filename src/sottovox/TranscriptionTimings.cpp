/*
 * Formats the collected timings as a text report and converts them to and from JSON. The report
 * derives its rates and shares from the raw seconds and counters when called, and nothing derived
 * is stored. Both JSON directions expand the field list from the header, so a field added there is
 * encoded and decoded without a change here.
 */
#include "TranscriptionTimings.h"

#include "Logging.h"
#include "NumberText.h"

#include <algorithm>

namespace sottovox {
namespace {

// The size test also guards the subtraction, which is unsigned and would wrap for a longer label;
// such a label is returned unchanged. At width 21, "Mels:" gains 16 spaces.
std::string padded(std::string label, std::size_t width)
{
    if (label.size() < width)
        label.append(width - label.size(), ' ');
    return label;
}

} // namespace

std::string TranscriptionTimings::report(std::int64_t totalTokens) const
{
    // In milliseconds, although the stages are passed in seconds. The larger of the two durations
    // is the base, so a loop of 2 s within a pipeline of 3 s gives 3000.
    double total = 1000 * std::max(decodingLoop, fullPipeline);
    auto stage = [&](const char* label, double seconds, double runs) {
        return padded(label, 21) + Logging::formatTiming(seconds, runs, total);
    };
    auto figure = [](const char* label, const std::string& value) { return padded(label, 31) + value; };
    // The audio length starts at 0.001 rather than 0, so this division has a nonzero divisor by
    // default. A 3 s run over 30 s of audio gives 0.1, and a speed factor of 10.
    double realTime = fullPipeline / inputAudioSeconds;
    // Windowing time includes word timestamps, which have their own row, so they are subtracted:
    // 0.5 s with 0.2 s of timestamps shows 0.3 s. Time to first token is the difference of two
    // absolute stamps that share a starting value, so it reads 0 when neither was set. Tokens per
    // second counts decoding loops, not totalTokens.
    const std::string lines[] = {
        "---- Transcription Timings ----",
        stage("Audio Load:", audioLoading, 1),
        stage("Audio Processing:", audioProcessing, totalAudioProcessingRuns),
        stage("Mels:", logmels, totalLogmelRuns),
        stage("Encoding:", encoding, totalEncodingRuns),
        stage("Matrices Init:", decodingInit, 1),
        stage("Prefill:", prefill, 1),
        stage("Decoding:", decodingPredictions, totalDecodingLoops),
        stage("Non-inference:", decodingNonPrediction, totalDecodingLoops),
        stage("- Logit Filtering:", decodingFiltering, totalDecodingLoops),
        stage("- Sampling:", decodingSampling, totalDecodingLoops),
        stage("- Kv Caching:", decodingKvCaching, totalKVUpdateRuns),
        stage("- Word Timestamps:", decodingWordTimestamps, totalTimestampAlignmentRuns),
        stage("- Windowing:", decodingWindowing - decodingWordTimestamps, totalDecodingWindows),
        stage("Fallbacks:", decodingFallback, totalDecodingFallbacks),
        stage("Decoding Full Loop:", decodingLoop, totalDecodingLoops),
        std::string(31, '-'),
        figure("Model Load Time:", fixedText(modelLoading, 2) + " seconds"),
        figure("- Prewarm:", fixedText(prewarmLoadTime, 2) + " seconds"),
        figure("- Encoder:", fixedText(encoderLoadTime, 2) + " seconds"),
        figure("- Decoder:", fixedText(decoderLoadTime, 2) + " seconds"),
        figure("- Tokenizer:", fixedText(tokenizerLoadTime, 2) + " seconds"),
        figure("Inference Duration (Global):", fixedText(fullPipeline, 2) + " seconds"),
        figure("- Decoding Loop (Avg/window):", fixedText(decodingLoop / totalAudioProcessingRuns, 2) + " seconds"),
        figure("- Audio Windows:", fixedText(totalAudioProcessingRuns, 2)),
        figure("Time to first token:", fixedText(firstTokenTime - pipelineStart, 2) + " seconds"),
        figure("Total Tokens:", std::to_string(totalTokens)),
        figure("Tokens per Second:", fixedText(totalDecodingLoops / fullPipeline, 2) + " tok/s"),
        figure("Real Time Factor:", fixedText(realTime, 3)),
        figure("Speed Factor:", fixedText(1 / realTime, 3)),
        figure("Fallbacks:", shortestText(totalDecodingFallbacks)),
    };
    std::string out;
    for (const std::string& line : lines) {
        // Newlines go between lines only, so the report does not end with one.
        if (!out.empty())
            out += '\n';
        out += line;
    }
    return out;
}

Json TranscriptionTimings::encode() const
{
    Json out = Json::object();
// The stringized member name is the JSON key, so renaming a field also changes the stored format.
#define SOTTOVOX_TIMINGS_ENCODE(name, initial) out[#name] = name;
    SOTTOVOX_TIMINGS_FIELDS(SOTTOVOX_TIMINGS_ENCODE)
#undef SOTTOVOX_TIMINGS_ENCODE
    return out;
}

TranscriptionTimings TranscriptionTimings::decode(const Json& value, const std::string& path)
{
    TranscriptionTimings out;
// Every listed field is required, so JSON saved before a field was added no longer decodes, and
// the struct's defaults never fill a gap.
#define SOTTOVOX_TIMINGS_DECODE(name, initial) out.name = json::required<double>(value, path, #name);
    SOTTOVOX_TIMINGS_FIELDS(SOTTOVOX_TIMINGS_DECODE)
#undef SOTTOVOX_TIMINGS_DECODE
    return out;
}

Result<TranscriptionTimings, JsonError> TranscriptionTimings::fromJson(const Json& value)
{
    return json::decodeAsResult<TranscriptionTimings>([&] { return decode(value); });
}

} // namespace sottovox
