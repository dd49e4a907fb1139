/*
 * Converts the plain-value result to and from JSON with the same keys and segment helpers as the
 * shared, lock-protected result. The two forms differ only in the seek time: this one drops the
 * key when there is no value, and the shared result's decode rejects such JSON.
 */
#include "TranscriptionResultStruct.h"

#include "TranscriptionResult.h"

namespace sottovox {

Json TranscriptionResultStruct::encode() const
{
    Json out = Json::object();
    out["text"] = text;
    out["segments"] = encodeSegments(segments);
    out["language"] = language;
    out["timings"] = timings.encode();
    if (seekTime)
        out["seekTime"] = floatToJson(*seekTime);
    return out;
}

TranscriptionResultStruct TranscriptionResultStruct::decode(const Json& value, const std::string& path)
{
    TranscriptionResultStruct out;
    out.text = json::required<std::string>(value, path, "text");
    out.segments = decodeSegments(json::member(value, path, "segments"), json::joinPath(path, "segments"));
    out.language = json::required<std::string>(value, path, "language");
    out.timings = TranscriptionTimings::decode(json::member(value, path, "timings"), json::joinPath(path, "timings"));
    // No presence check comes before this, so a missing key simply leaves the seek time empty.
    out.seekTime = json::optional<float>(value, path, "seekTime");
    return out;
}

Result<TranscriptionResultStruct, JsonError> TranscriptionResultStruct::fromJson(const Json& value)
{
    return json::decodeAsResult<TranscriptionResultStruct>([&] { return decode(value); });
}

} // namespace sottovox
