/*
 * Strict conversion between JSON values and plain C++ types. Each typed reader checks the value's
 * JSON type first and reports a mismatch through fail, which throws with the path of the offending
 * value. Paths grow as decoding descends, by joinPath for keys and by an index suffix in
 * readArray, so a failure names its exact place. These functions let the exception pass, so
 * decoders built on them run inside decodeAsResult, which turns it into a returned error.
 */
#include "JsonCoding.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace sottovox {

Json floatToJson(float value)
{
    // NaN and the infinities have no decimal form to shorten, so they are only widened.
    if (!std::isfinite(value))
        return Json(static_cast<double>(value));
    char text[32];
    // One byte is held back for the terminator that strtod needs. For 0.1f the text is "0.1",
    // which parses to the double 0.1 instead of 0.10000000149011612.
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
    *end = '\0';
    return Json(std::strtod(text, nullptr));
}

namespace json {

void fail(JsonError::Kind kind, const std::string& path, const std::string& message)
{
    throw JsonDecodeFailure{JsonError{kind, path, message}};
}

std::string joinPath(const std::string& path, const std::string& key)
{
    return path.empty() ? key : path + "." + key;
}

void requireObject(const Json& value, const std::string& path)
{
    if (!value.is_object())
        fail(JsonError::Kind::typeMismatch, path, "expected an object");
}

// The reference points into object, so object must outlive its use.
const Json& member(const Json& object, const std::string& path, const std::string& key)
{
    requireObject(object, path);
    auto it = object.find(key);
    if (it == object.end())
        fail(JsonError::Kind::keyNotFound, path, "no value for key \"" + key + "\"");
    return *it;
}

const Json* optionalMember(const Json& object, const std::string& path, const std::string& key)
{
    requireObject(object, path);
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

template <>
bool read<bool>(const Json& value, const std::string& path)
{
    if (!value.is_boolean())
        fail(JsonError::Kind::typeMismatch, path, "expected a boolean");
    return value.get<bool>();
}

template <>
std::int64_t read<std::int64_t>(const Json& value, const std::string& path)
{
    // An unsigned value above INT64_MAX would turn negative in the conversion, so it falls through
    // to the failure.
    if (value.is_number_integer() && !(value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX))
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 3.0 is accepted as 3, while 1.5 differs from its truncation and fails, as does NaN. The
        // bound lies just under 2^63, about 9.223e18, which keeps the cast from overflowing.
        if (std::trunc(number) == number && std::fabs(number) < 9.2e18)
            return static_cast<std::int64_t>(number);
    }
    fail(JsonError::Kind::typeMismatch, path, "expected an integer");
}

template <>
double read<double>(const Json& value, const std::string& path)
{
    if (!value.is_number())
        fail(JsonError::Kind::typeMismatch, path, "expected a number");
    return value.get<double>();
}

template <>
float read<float>(const Json& value, const std::string& path)
{
    return static_cast<float>(read<double>(value, path));
}

template <>
std::string read<std::string>(const Json& value, const std::string& path)
{
    if (!value.is_string())
        fail(JsonError::Kind::typeMismatch, path, "expected a string");
    return value.get<std::string>();
}

std::vector<std::int64_t> readIntArray(const Json& value, const std::string& path)
{
    return readArray<std::int64_t>(value, path, &read<std::int64_t>);
}

std::vector<float> readFloatArray(const Json& value, const std::string& path)
{
    return readArray<float>(value, path, &read<float>);
}

Json intArray(const std::vector<std::int64_t>& values)
{
    Json out = Json::array();
    for (std::int64_t value : values)
        out.push_back(value);
    return out;
}

Json floatArray(const std::vector<float>& values)
{
    Json out = Json::array();
    for (float value : values)
        out.push_back(floatToJson(value));
    return out;
}

} // namespace json
} // namespace sottovox
