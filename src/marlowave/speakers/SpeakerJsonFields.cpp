#include "SpeakerJsonFields.h"

#include "SpeakerDateText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <regex>

namespace marlowave::speakerjson {

const nlohmann::json& field(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        throw DecodingError("expected a JSON object");
    const auto found = object.find(key);
    if (found == object.end())
        throw DecodingError(std::string("missing key \"") + key + "\"");
    return *found;
}

namespace {

DecodingError wrongType(const char* key, const char* expected)
{
    return DecodingError(std::string("\"") + key + "\" is not " + expected);
}

}

std::string text(const nlohmann::json& object, const char* key)
{
    const auto& value = field(object, key);
    if (!value.is_string())
        throw wrongType(key, "a string");
    return value.get<std::string>();
}

// A number a float holds; a larger one would become infinite, which no save writes back.
float asFloat(const nlohmann::json& item, const char* key)
{
    const double value = item.get<double>();
    if (!(std::abs(value) <= std::numeric_limits<float>::max()))
        throw DecodingError(std::string("\"") + key + "\" holds a number beyond a float's range");
    return static_cast<float>(value);
}

std::vector<float> floats(const nlohmann::json& object, const char* key)
{
    const auto& value = field(object, key);
    if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const auto& item) { return item.is_number(); }))
        throw wrongType(key, "an array of numbers");
    std::vector<float> values;
    values.reserve(value.size());
    for (const auto& item : value)
        values.push_back(asFloat(item, key));
    return values;
}

float number(const nlohmann::json& object, const char* key)
{
    const auto& value = field(object, key);
    if (!value.is_number())
        throw wrongType(key, "a number");
    return asFloat(value, key);
}

SpeakerDate date(const nlohmann::json& object, const char* key)
{
    const auto parsed = parseSpeakerDate(text(object, key));
    if (!parsed)
        throw wrongType(key, "a date");
    return *parsed;
}

nlohmann::ordered_json encode(const RawEmbedding& entry)
{
    return nlohmann::ordered_json{{"segmentId", entry.segmentId},
                          {"embedding", entry.embedding},
                          {"timestamp", speakerDateText(entry.timestamp)}};
}

RawEmbedding decodeRawEmbedding(const nlohmann::json& object)
{
    static const std::regex uuid("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
    std::string segmentId = text(object, "segmentId");
    if (!std::regex_match(segmentId, uuid))
        throw wrongType("segmentId", "a UUID");
    std::transform(segmentId.begin(), segmentId.end(), segmentId.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    RawEmbedding entry(std::move(segmentId), {}, date(object, "timestamp"));
    // Stored exactly as read, like the speaker's own print.
    entry.embedding = floats(object, "embedding");
    return entry;
}

}
