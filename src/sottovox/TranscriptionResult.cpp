/*
 * Turns a transcription result into JSON and back, gathers its word timings and logs its segments
 * and timing report. The logging and gathering methods work on copies taken through the property
 * accessors, while encoding runs inside each property's lock. No lock spans two properties, so a
 * caller that needs all five to match must not change the result meanwhile. Decoding reads every
 * value into locals first and builds the shared object only once all have been read.
 */
#include "TranscriptionResult.h"

#include "Logging.h"

#include <cstdio>

namespace sottovox {
namespace {

TranscriptionSegment decodeSegment(const Json& value, const std::string& path)
{
    return TranscriptionSegment::decode(value, path);
}

} // namespace

// Starts from an explicit array, so an empty list is written as [] and not null. When called from
// the result's encode it runs under the segments lock, so it must not go back to that result's
// segments.
Json encodeSegments(const std::vector<TranscriptionSegment>& segments)
{
    Json out = Json::array();
    for (const TranscriptionSegment& segment : segments)
        out.push_back(segment.encode());
    return out;
}

std::vector<TranscriptionSegment> decodeSegments(const Json& value, const std::string& path)
{
    return json::readArray<TranscriptionSegment>(value, path, &decodeSegment);
}

TranscriptionResult::TranscriptionResult(std::string text, std::vector<TranscriptionSegment> segments,
                                         std::string language, TranscriptionTimings timings,
                                         std::optional<float> seekTime)
    : m_text(std::move(text))
    , m_segments(std::move(segments))
    , m_language(std::move(language))
    , m_timings(timings)
    , m_seekTime(seekTime)
{
}

std::vector<WordTiming> TranscriptionResult::allWordTimings() const
{
    std::vector<WordTiming> out;
    // The loop runs over one copied list, which lives until the loop ends. Segments without words
    // add nothing: 3 words, none, then 2 give 5 words in segment order.
    for (const TranscriptionSegment& segment : segments()) {
        if (segment.words)
            out.insert(out.end(), segment.words->begin(), segment.words->end());
    }
    return out;
}

void TranscriptionResult::traceSegments() const
{
    // Checked before the list is read, because reading it copies every segment.
    if (!Logging::admits(Logging::LogLevel::debug))
        return;
    auto list = segments();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The widest float takes 43 characters with %.2f and a sign, so two of them, the arrow and
        // the terminator need 92 bytes.
        char times[96];
        std::snprintf(times, sizeof times, "%.2f --> %.2f", list[i].start, list[i].end);
        Logging::debug("[Segment " + std::to_string(i) + "] [" + times + "] " + list[i].text);
    }
}

void TranscriptionResult::reportTimings() const
{
    if (!Logging::admits(Logging::LogLevel::info))
        return;
    std::int64_t totalTokens = 0;
    for (const TranscriptionSegment& segment : segments())
        totalTokens += static_cast<std::int64_t>(segment.tokens.size());
    Logging::info(timings().report(totalTokens));
}

Json TranscriptionResult::encode() const
{
    Json out = Json::object();
    // Each encoder reads its value in place under that property's lock, which avoids copying the
    // text or the segment list first.
    out["text"] = m_text.encodeWith([](const std::string& text) { return Json(text); });
    out["segments"] = m_segments.encodeWith(&encodeSegments);
    out["language"] = m_language.encodeWith([](const std::string& language) { return Json(language); });
    out["timings"] = m_timings.encodeWith([](const TranscriptionTimings& timings) { return timings.encode(); });
    // The key is written even without a seek time, since decode insists on finding it.
    out["seekTime"] = m_seekTime.encodeWith(
        [](const std::optional<float>& seekTime) { return seekTime ? floatToJson(*seekTime) : Json(nullptr); });
    return out;
}

std::shared_ptr<TranscriptionResult> TranscriptionResult::decode(const Json& value, const std::string& path)
{
    auto text = json::required<std::string>(value, path, "text");
    auto segments = decodeSegments(json::member(value, path, "segments"), json::joinPath(path, "segments"));
    auto language = json::required<std::string>(value, path, "language");
    auto timings = TranscriptionTimings::decode(json::member(value, path, "timings"), json::joinPath(path, "timings"));
    // Called only for its check that the key is present; the optional read after it would accept a
    // missing one.
    json::member(value, path, "seekTime");
    auto seekTime = json::optional<float>(value, path, "seekTime");
    return std::make_shared<TranscriptionResult>(std::move(text), std::move(segments), std::move(language), timings,
                                                 seekTime);
}

Result<std::shared_ptr<TranscriptionResult>, JsonError> TranscriptionResult::fromJson(const Json& value)
{
    // A failure inside decode comes back as the error side of the Result, with paths starting at
    // the empty root.
    return json::decodeAsResult<std::shared_ptr<TranscriptionResult>>([&] { return decode(value); });
}

} // namespace sottovox
