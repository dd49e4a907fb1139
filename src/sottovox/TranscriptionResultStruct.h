#pragma once

#include "JsonCoding.h"
#include "TranscriptionSegment.h"
#include "TranscriptionTimings.h"

#include <optional>
#include <string>
#include <vector>

namespace sottovox {

// The plain-value twin of TranscriptionResult; its seek time may be left out of the JSON form.
struct TranscriptionResultStruct {
    std::string text;
    std::vector<TranscriptionSegment> segments;
    std::string language;
    TranscriptionTimings timings;
    std::optional<float> seekTime;

    Json encode() const;
    static TranscriptionResultStruct decode(const Json& value, const std::string& path = {});
    static Result<TranscriptionResultStruct, JsonError> fromJson(const Json& value);
};

} // namespace sottovox
