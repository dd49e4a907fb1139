/*
 * Turns clip times into sample ranges and carries the options to and from JSON. Clip seconds
 * become a flat list of sample points, makeSeekRanges pairs them up, and makeClampedSeekRanges
 * narrows those pairs to the audio at hand. encode and decode mirror each other key by key, so a
 * field added to one needs the same key in the other. Optional fields without a value are left out
 * of the output rather than written as null.
 */
#include "DecodingOptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sottovox {
namespace {

// Seconds to a sample index in 32-bit floats, halves away from zero; out-of-range values saturate.
std::int64_t secondsToSample(float seconds)
{
    // The product is a float: 1.5 s gives 24000, but from 2^24 samples (about 1048.6 s)
    // neighbouring floats are 2 apart, so odd indices can no longer come out.
    float samples = std::round(seconds * 16000.0f);
    // NaN compares false against both limits below and would reach the cast, which is undefined
    // for it.
    if (std::isnan(samples))
        return 0;
    // As a float this literal is exactly 2^63, the first value too large for the result type, so
    // the test must include equality.
    if (samples >= 9.2233720e18f)
        return std::numeric_limits<std::int64_t>::max();
    if (samples <= -9.2233720e18f)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(samples);
}

// Leaves the key out when there is no value, so the output never holds a null for it.
template <typename T>
void putOptional(Json& out, const char* key, const std::optional<T>& value)
{
    if (value)
        out[key] = *value;
}

// Separate from putOptional so that optional floats pass through floatToJson just like the plain
// float fields.
void putOptionalFloat(Json& out, const char* key, const std::optional<float>& value)
{
    if (value)
        out[key] = floatToJson(*value);
}

// A list that is present but empty is still written, which keeps it distinct from no list at all.
void putOptionalTokens(Json& out, const char* key, const std::optional<std::vector<std::int64_t>>& value)
{
    if (value)
        out[key] = json::intArray(*value);
}

// Yields nullopt when optionalMember finds nothing; otherwise the list is read with the key joined
// to the path, so that an error can name the member.
std::optional<std::vector<std::int64_t>> optionalTokens(const Json& value, const std::string& path, const char* key)
{
    const Json* member = json::optionalMember(value, path, key);
    if (!member)
        return std::nullopt;
    return json::readIntArray(*member, json::joinPath(path, key));
}

} // namespace

// Pairs the points as start, end, start, end. Clip times {1.0, 2.5, 4.0} with a length of 160000
// give 16000, 40000, 64000 and the added 160000, hence (16000, 40000) and (64000, 160000).
std::vector<SeekRange> DecodingOptions::makeSeekRanges(std::int64_t contentLength) const
{
    std::vector<std::int64_t> points;
    points.reserve(clipTimestamps.size() + 1);
    for (float seconds : clipTimestamps)
        points.push_back(secondsToSample(seconds));
    // Has to come before the odd-count check: the single 0 makes the count odd, so the end is
    // added next and an empty list becomes one range over the whole content.
    if (points.empty())
        points.push_back(0);
    // An odd count means the last start has no end, so that range runs to the end of the content.
    if (points.size() % 2 == 1)
        points.push_back(contentLength);
    std::vector<SeekRange> ranges;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2)
        ranges.emplace_back(points[i], points[i + 1]);
    return ranges;
}

// Needs a contentLength of at least 0, since std::clamp requires its lower bound not to exceed the
// upper. With a length of 48000, (40000, 80000) becomes (40000, 48000), while (64000, 80000)
// collapses to (48000, 48000) and is dropped.
std::vector<SeekRange> DecodingOptions::makeClampedSeekRanges(std::int64_t contentLength) const
{
    std::vector<SeekRange> ranges;
    // The pair is copied, so start and end can be changed without touching the source ranges.
    for (auto [start, end] : makeSeekRanges(contentLength)) {
        start = std::clamp<std::int64_t>(start, 0, contentLength);
        end = std::clamp<std::int64_t>(end, 0, contentLength);
        // Also drops reversed ranges, whose start lies after their end.
        if (start < end)
            ranges.emplace_back(start, end);
    }
    return ranges;
}

Json DecodingOptions::encode() const
{
    Json out = Json::object();
    out["verbose"] = verbose;
    out["task"] = encodeDecodingTask(task);
    putOptional(out, "language", language);
    out["temperature"] = floatToJson(temperature);
    out["temperatureIncrementOnFallback"] = floatToJson(temperatureIncrementOnFallback);
    out["temperatureFallbackCount"] = temperatureFallbackCount;
    out["sampleLength"] = sampleLength;
    out["topK"] = topK;
    out["usePrefillPrompt"] = usePrefillPrompt;
    out["usePrefillCache"] = usePrefillCache;
    out["detectLanguage"] = detectLanguage;
    out["skipSpecialTokens"] = skipSpecialTokens;
    out["withoutTimestamps"] = withoutTimestamps;
    out["wordTimestamps"] = wordTimestamps;
    putOptionalFloat(out, "maxInitialTimestamp", maxInitialTimestamp);
    putOptional(out, "maxWindowSeek", maxWindowSeek);
    out["clipTimestamps"] = json::floatArray(clipTimestamps);
    out["windowClipTime"] = floatToJson(windowClipTime);
    putOptionalTokens(out, "promptTokens", promptTokens);
    putOptionalTokens(out, "prefixTokens", prefixTokens);
    out["suppressBlank"] = suppressBlank;
    // The key is spelled with one p here and in decode; changing it on one side alone would break
    // the round trip.
    out["supressTokens"] = json::intArray(supressTokens);
    putOptionalFloat(out, "compressionRatioThreshold", compressionRatioThreshold);
    putOptionalFloat(out, "logProbThreshold", logProbThreshold);
    putOptionalFloat(out, "firstTokenLogProbThreshold", firstTokenLogProbThreshold);
    putOptionalFloat(out, "noSpeechThreshold", noSpeechThreshold);
    out["concurrentWorkerCount"] = concurrentWorkerCount;
    if (chunkingStrategy)
        out["chunkingStrategy"] = rawValue(*chunkingStrategy);
    return out;
}

DecodingOptions DecodingOptions::decode(const Json& value, const std::string& path)
{
    using json::optional;
    using json::required;
    // Starts from the struct's defaults, but each field except chunkingStrategy is then assigned
    // from the JSON, so those defaults do not fill in for missing keys.
    DecodingOptions out;
    out.verbose = required<bool>(value, path, "verbose");
    out.task = decodeDecodingTask(json::member(value, path, "task"), json::joinPath(path, "task"));
    out.language = optional<std::string>(value, path, "language");
    out.temperature = required<float>(value, path, "temperature");
    out.temperatureIncrementOnFallback = required<float>(value, path, "temperatureIncrementOnFallback");
    out.temperatureFallbackCount = required<std::int64_t>(value, path, "temperatureFallbackCount");
    out.sampleLength = required<std::int64_t>(value, path, "sampleLength");
    out.topK = required<std::int64_t>(value, path, "topK");
    out.usePrefillPrompt = required<bool>(value, path, "usePrefillPrompt");
    out.usePrefillCache = required<bool>(value, path, "usePrefillCache");
    // Read as its own key, so the default derived from usePrefillPrompt plays no part here.
    out.detectLanguage = required<bool>(value, path, "detectLanguage");
    out.skipSpecialTokens = required<bool>(value, path, "skipSpecialTokens");
    out.withoutTimestamps = required<bool>(value, path, "withoutTimestamps");
    out.wordTimestamps = required<bool>(value, path, "wordTimestamps");
    out.maxInitialTimestamp = optional<float>(value, path, "maxInitialTimestamp");
    out.maxWindowSeek = optional<std::int64_t>(value, path, "maxWindowSeek");
    out.clipTimestamps = json::readFloatArray(json::member(value, path, "clipTimestamps"), json::joinPath(path, "clipTimestamps"));
    out.windowClipTime = required<float>(value, path, "windowClipTime");
    out.promptTokens = optionalTokens(value, path, "promptTokens");
    out.prefixTokens = optionalTokens(value, path, "prefixTokens");
    out.suppressBlank = required<bool>(value, path, "suppressBlank");
    out.supressTokens = json::readIntArray(json::member(value, path, "supressTokens"), json::joinPath(path, "supressTokens"));
    out.compressionRatioThreshold = optional<float>(value, path, "compressionRatioThreshold");
    out.logProbThreshold = optional<float>(value, path, "logProbThreshold");
    out.firstTokenLogProbThreshold = optional<float>(value, path, "firstTokenLogProbThreshold");
    out.noSpeechThreshold = optional<float>(value, path, "noSpeechThreshold");
    out.concurrentWorkerCount = required<std::int64_t>(value, path, "concurrentWorkerCount");
    if (const Json* strategy = json::optionalMember(value, path, "chunkingStrategy"))
        out.chunkingStrategy = decodeChunkingStrategy(*strategy, json::joinPath(path, "chunkingStrategy"));
    return out;
}

// decode runs with its default empty path, so the paths in errors are relative to the value passed
// in.
Result<DecodingOptions, JsonError> DecodingOptions::fromJson(const Json& value)
{
    return json::decodeAsResult<DecodingOptions>([&] { return decode(value); });
}

} // namespace sottovox
