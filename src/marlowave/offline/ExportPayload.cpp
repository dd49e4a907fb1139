/*
 * Converts exported embeddings to JSON text and back. Encoding checks each floating-point value
 * before it builds an object, and decoding checks the type of each field before it converts it.
 * The reading helpers report a bad field by throwing the JSON library's own exceptions, which
 * decodeList catches together with parse errors and returns as one kind of error. Either direction
 * handles the list as a whole: one bad entry fails it all.
 */
#include "ExportPayload.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace marlowave {

namespace {

using Json = nlohmann::json;

template <typename Number>
bool allFinite(const std::vector<Number>& values)
{
    return std::all_of(values.begin(), values.end(), [](Number value) { return std::isfinite(value); });
}

Error encodingError(std::size_t index, const char* key)
{
    return Error{Error::Kind::invalidInput,
                 "embedding " + std::to_string(index) + " holds a number that is not finite in \"" + key + "\""};
}

// The type is tested first because get<int>() alone would quietly cut 2.7 to 2. A missing key
// makes at() throw, which ends in the same decoding error.
int integerAt(const Json& object, const char* key)
{
    const Json& value = object.at(key);
    if (!value.is_number_integer())
        throw Json::type_error::create(302, std::string("\"") + key + "\" is not an integer", &value);
    return value.get<int>();
}

// Whole numbers are accepted too, so 3 is read as 3.0, but a string or null is refused.
double numberAt(const Json& object, const char* key)
{
    const Json& value = object.at(key);
    if (!value.is_number())
        throw Json::type_error::create(302, std::string("\"") + key + "\" is not a number", &value);
    return value.get<double>();
}

// Each item is tested before the conversion, so a single null or string refuses the whole list. An
// empty array passes and gives an empty vector.
template <typename Number>
std::vector<Number> numbersAt(const Json& object, const char* key)
{
    const Json& value = object.at(key);
    if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_number(); }))
        throw Json::type_error::create(302, std::string("\"") + key + "\" is not a list of numbers", &value);
    return value.get<std::vector<Number>>();
}

}

// The values are matched to the fields by position, so their order must follow the declaration
// order in ExportPayload. Several neighbours share a type, and swapping them would still compile.
ExportPayload ExportPayload::from(const TimedEmbedding& embedding, int cluster)
{
    return {embedding.chunkIndex, embedding.speakerIndex, embedding.startFrame, embedding.endFrame, embedding.startTime,
            embedding.endTime,    embedding.embedding256, embedding.rho128,     cluster};
}

// The checks stop at the first bad value, and the error names its index and key. No partial text
// is returned.
Result<std::string> ExportPayload::encodeList(const std::vector<ExportPayload>& payloads)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const ExportPayload& p = payloads[i];
        if (!std::isfinite(p.startTime))
            return encodingError(i, "startTime");
        if (!std::isfinite(p.endTime))
            return encodingError(i, "endTime");
        if (!allFinite(p.embedding256))
            return encodingError(i, "embedding256");
        if (!allFinite(p.rho128))
            return encodingError(i, "rho128");
        // This JSON type keeps its keys sorted, so the text lists them alphabetically, whatever
        // the order of these assignments.
        Json object = Json::object();
        object["chunkIndex"] = p.chunkIndex;
        object["speakerIndex"] = p.speakerIndex;
        object["startFrame"] = p.startFrame;
        object["endFrame"] = p.endFrame;
        object["startTime"] = p.startTime;
        object["endTime"] = p.endTime;
        object["embedding256"] = p.embedding256;
        object["rho128"] = p.rho128;
        object["cluster"] = p.cluster;
        list.push_back(std::move(object));
    }
    return list.dump();
}

Result<std::vector<ExportPayload>> ExportPayload::decodeList(const std::string& text)
{
    try {
        const Json list = Json::parse(text);
        if (!list.is_array())
            return Error{Error::Kind::decoding, "the export is not a JSON array"};
        std::vector<ExportPayload> payloads;
        // An empty array is valid and gives an empty list.
        for (const Json& object : list) {
            if (!object.is_object())
                return Error{Error::Kind::decoding, "an exported embedding is not a JSON object"};
            payloads.push_back({integerAt(object, "chunkIndex"), integerAt(object, "speakerIndex"),
                                integerAt(object, "startFrame"), integerAt(object, "endFrame"), numberAt(object, "startTime"),
                                numberAt(object, "endTime"), numbersAt<float>(object, "embedding256"),
                                numbersAt<double>(object, "rho128"), integerAt(object, "cluster")});
        }
        return payloads;
    } catch (const Json::exception& error) {
        return Error{Error::Kind::decoding, std::string("the export cannot be read: ") + error.what()};
    }
}

}
