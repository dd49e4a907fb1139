#pragma once

#include "marlowave/speakers/RawEmbedding.h"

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

const nlohmann::json& field(const nlohmann::json& object, const char* key);
std::string text(const nlohmann::json& object, const char* key);
std::vector<float> floats(const nlohmann::json& object, const char* key);
float number(const nlohmann::json& object, const char* key);
SpeakerDate date(const nlohmann::json& object, const char* key);

// Keys in the order they are written.
nlohmann::ordered_json encode(const RawEmbedding& entry);
RawEmbedding decodeRawEmbedding(const nlohmann::json& object);

}
