#pragma once

#include "marlowave/speakers/RawEmbedding.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace marlowave::speakerjson {

// Thrown by the readers below when a key is missing or holds the wrong type; the decoders turn it into
// an error value.
struct DecodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

DecodingError wrongType(const char* key, const char* expected);
const nlohmann::json& field(const nlohmann::json& object, const char* key);

// Each reads the value stored under `key`, which names it in the error.
std::string text(const nlohmann::json& value, const char* key);
std::vector<float> floats(const nlohmann::json& value, const char* key);
// One item of the array of numbers under `key`.
float arrayNumber(const nlohmann::json& item, const char* key);
float number(const nlohmann::json& value, const char* key);
std::int64_t integer(const nlohmann::json& value, const char* key);
bool boolean(const nlohmann::json& value, const char* key);
SpeakerDate date(const nlohmann::json& value, const char* key);
// A history entry's segment: a UUID, kept in upper case.
std::string segmentId(const nlohmann::json& value);

// Keys in the order they are written.
nlohmann::ordered_json encode(const RawEmbedding& entry);
RawEmbedding decodeRawEmbedding(const nlohmann::json& object);

}
