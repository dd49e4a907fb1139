/*
 * Reads and writes the typed values of speaker JSON. A decoder fetches a value with field, then
 * passes it to the reader for its type, which checks the JSON type before converting. A mismatch
 * is thrown as a DecodingError naming the key, so decoders can chain reads without testing each
 * one. Encoding needs no such checks and builds the object directly.
 */
#include "SpeakerJsonFields.h"

#include "SpeakerDateText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <regex>

namespace marlowave::speakerjson {

DecodingError wrongType(const char* key, const char* expected)
{
    return DecodingError(std::string("\"") + key + "\" is not " + expected);
}

// The result refers into `object`, which must therefore outlive it.
const nlohmann::json& field(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        throw DecodingError("expected a JSON object");
    const auto found = object.find(key);
    if (found == object.end())
        throw DecodingError(std::string("missing key \"") + key + "\"");
    return *found;
}

std::string text(const nlohmann::json& value, const char* key)
{
    if (!value.is_string())
        throw wrongType(key, "a string");
    return value.get<std::string>();
}

namespace {

// A number a float holds; a larger one would become infinite, which no save writes back.
float asFloat(const nlohmann::json& item, const char* key)
{
    const double value = item.get<double>();
    // Written as a negated comparison so that NaN is refused too. A value of 1e39 fails, as a
    // float ends near 3.4e38.
    if (!(std::abs(value) <= std::numeric_limits<float>::max()))
        throw DecodingError(std::string("\"") + key + "\" holds a number beyond a float's range");
    return static_cast<float>(value);
}

}

std::vector<float> floats(const nlohmann::json& value, const char* key)
{
    if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const auto& item) { return item.is_number(); }))
        throw wrongType(key, "an array of numbers");
    std::vector<float> values;
    values.reserve(value.size());
    for (const auto& item : value)
        values.push_back(asFloat(item, key));
    return values;
}

// Checks a single item, yet reports the same error as floats does for the whole array, since the
// key names the array.
float arrayNumber(const nlohmann::json& item, const char* key)
{
    if (!item.is_number())
        throw wrongType(key, "an array of numbers");
    return asFloat(item, key);
}

float number(const nlohmann::json& value, const char* key)
{
    if (!value.is_number())
        throw wrongType(key, "a number");
    return asFloat(value, key);
}

std::int64_t integer(const nlohmann::json& value, const char* key)
{
    // The JSON type decides, not the value: 3 is accepted, while 3.0 is stored as floating point
    // and refused.
    if (!value.is_number_integer())
        throw wrongType(key, "an integer");
    return value.get<std::int64_t>();
}

bool boolean(const nlohmann::json& value, const char* key)
{
    if (!value.is_boolean())
        throw wrongType(key, "a boolean");
    return value.get<bool>();
}

SpeakerDate date(const nlohmann::json& value, const char* key)
{
    // A value that is not a string already fails inside text; the check below covers strings that
    // do not parse as a date.
    const auto parsed = parseSpeakerDate(text(value, key));
    if (!parsed)
        throw wrongType(key, "a date");
    return *parsed;
}

std::string segmentId(const nlohmann::json& value)
{
    static const std::regex uuid("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
    std::string id = text(value, "segmentId");
    // regex_match must cover the whole string, so a UUID with text around it is refused.
    if (!std::regex_match(id, uuid))
        throw wrongType("segmentId", "a UUID");
    // One letter case lets equal UUIDs compare equal as plain strings. The unsigned char parameter
    // matters because toupper is undefined for negative values other than EOF.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return id;
}

nlohmann::ordered_json encode(const RawEmbedding& entry)
{
    return nlohmann::ordered_json{{"segmentId", entry.segmentId},
                          {"embedding", entry.embedding},
                          {"timestamp", speakerDateText(entry.timestamp)}};
}

RawEmbedding decodeRawEmbedding(const nlohmann::json& object)
{
    std::string id = segmentId(field(object, "segmentId"));
    // The constructor would normalise a print passed to it, so the entry starts with an empty one
    // and the stored values are assigned afterwards.
    RawEmbedding entry(std::move(id), {}, date(field(object, "timestamp"), "timestamp"));
    // Stored exactly as read, like the speaker's own print.
    entry.embedding = floats(field(object, "embedding"), "embedding");
    return entry;
}

}
