#pragma once

#include "JsonError.h"
#include "Result.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sottovox {

// Key order matters to the stored forms, so every document keeps its keys in insertion order.
using Json = nlohmann::ordered_json;

// Thrown only inside decoders and turned into a JsonError at their public boundary.
struct JsonDecodeFailure {
    JsonError error;
};

// A float written through its own shortest decimal form, so 0.1f reads "0.1", not the widened double.
Json floatToJson(float value);

// Strict readers: an integer key never accepts 1.5, a float key never accepts true.
namespace json {

[[noreturn]] void fail(JsonError::Kind kind, const std::string& path, const std::string& message);
std::string joinPath(const std::string& path, const std::string& key);

template <typename T>
T read(const Json& value, const std::string& path);

template <>
bool read<bool>(const Json& value, const std::string& path);
template <>
std::int64_t read<std::int64_t>(const Json& value, const std::string& path);
template <>
float read<float>(const Json& value, const std::string& path);
template <>
double read<double>(const Json& value, const std::string& path);
template <>
std::string read<std::string>(const Json& value, const std::string& path);

template <typename T>
std::vector<T> readArray(const Json& value, const std::string& path, T (*element)(const Json&, const std::string&))
{
    if (!value.is_array())
        fail(JsonError::Kind::typeMismatch, path, "expected an array");
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
        out.push_back(element(value[i], path + "[" + std::to_string(i) + "]"));
    return out;
}

// The member under key, which must be present (null counts as present).
const Json& member(const Json& object, const std::string& path, const std::string& key);
// The member under key, or nullptr when it is missing or null.
const Json* optionalMember(const Json& object, const std::string& path, const std::string& key);
void requireObject(const Json& value, const std::string& path);

template <typename T>
T required(const Json& object, const std::string& path, const std::string& key)
{
    return read<T>(member(object, path, key), joinPath(path, key));
}

template <typename T>
std::optional<T> optional(const Json& object, const std::string& path, const std::string& key)
{
    const Json* value = optionalMember(object, path, key);
    if (!value)
        return std::nullopt;
    return read<T>(*value, joinPath(path, key));
}

std::vector<std::int64_t> readIntArray(const Json& value, const std::string& path);
std::vector<float> readFloatArray(const Json& value, const std::string& path);
Json intArray(const std::vector<std::int64_t>& values);
Json floatArray(const std::vector<float>& values);

// Runs a decoder and hands its failure back as a value.
template <typename T, typename Decoder>
Result<T, JsonError> decodeAsResult(Decoder&& decoder)
{
    try {
        return decoder();
    } catch (const JsonDecodeFailure& failure) {
        return failure.error;
    }
}

} // namespace json
} // namespace sottovox
