#pragma once

#include "JsonCoding.h"
#include "TranscriptionPropertyLock.h"
#include "TranscriptionSegment.h"
#include "TranscriptionTimings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sottovox {

// The result of one run, shared by reference and changed in place; each property has its own lock.
class TranscriptionResult {
public:
    TranscriptionResult(std::string text, std::vector<TranscriptionSegment> segments, std::string language,
                        TranscriptionTimings timings, std::optional<float> seekTime = std::nullopt);
    virtual ~TranscriptionResult() = default;

    std::string text() const { return m_text.readValue(); }
    void setText(std::string text) { m_text.writeValue(std::move(text)); }
    std::vector<TranscriptionSegment> segments() const { return m_segments.readValue(); }
    void setSegments(std::vector<TranscriptionSegment> segments) { m_segments.writeValue(std::move(segments)); }
    template <typename Change>
    void modifySegments(Change&& change) { m_segments.modifyValue(std::forward<Change>(change)); }
    std::string language() const { return m_language.readValue(); }
    void setLanguage(std::string language) { m_language.writeValue(std::move(language)); }
    TranscriptionTimings timings() const { return m_timings.readValue(); }
    void setTimings(const TranscriptionTimings& timings) { m_timings.writeValue(timings); }
    template <typename Change>
    void modifyTimings(Change&& change) { m_timings.modifyValue(std::forward<Change>(change)); }
    std::optional<float> seekTime() const { return m_seekTime.readValue(); }
    void setSeekTime(std::optional<float> seekTime) { m_seekTime.writeValue(seekTime); }

    std::vector<WordTiming> allWordTimings() const;
    // One debug line per segment, numbered by position.
    virtual void traceSegments() const;
    // The timings report at info level.
    virtual void reportTimings() const;

    // An absent seek time is written as null; decoding requires all five keys.
    virtual Json encode() const;
    static std::shared_ptr<TranscriptionResult> decode(const Json& value, const std::string& path = {});
    static Result<std::shared_ptr<TranscriptionResult>, JsonError> fromJson(const Json& value);

private:
    TranscriptionPropertyLock<std::string> m_text;
    TranscriptionPropertyLock<std::vector<TranscriptionSegment>> m_segments;
    TranscriptionPropertyLock<std::string> m_language;
    TranscriptionPropertyLock<TranscriptionTimings> m_timings;
    TranscriptionPropertyLock<std::optional<float>> m_seekTime;
};

// Json of a segment list, shared by the result and its plain twin.
Json encodeSegments(const std::vector<TranscriptionSegment>& segments);
std::vector<TranscriptionSegment> decodeSegments(const Json& value, const std::string& path);

} // namespace sottovox
