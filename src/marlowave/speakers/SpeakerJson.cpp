#include "Speaker.h"

#include "SpeakerDateText.h"
#include "SpeakerJsonFields.h"

namespace marlowave {

std::string Speaker::toJson() const
{
    const Fields fields = snapshot();
    nlohmann::ordered_json history = nlohmann::ordered_json::array();
    for (const auto& entry : fields.rawEmbeddings)
        history.push_back(speakerjson::encode(entry));
    nlohmann::ordered_json object{{"id", m_id},
                                  {"name", fields.name},
                                  {"currentEmbedding", fields.currentEmbedding},
                                  {"duration", fields.duration},
                                  {"createdAt", speakerDateText(fields.createdAt)},
                                  {"updatedAt", speakerDateText(fields.updatedAt)},
                                  {"updateCount", fields.updateCount},
                                  {"rawEmbeddings", std::move(history)},
                                  {"isPermanent", fields.isPermanent}};
    return object.dump();
}

Result<std::shared_ptr<Speaker>> Speaker::fromJson(std::string_view json)
{
    using namespace speakerjson;
    const auto object = nlohmann::json::parse(json, nullptr, false);
    if (object.is_discarded())
        return Error{Error::Kind::decoding, "The speaker is not valid JSON."};
    try {
        Fields fields;
        const std::string id = text(object, "id");
        fields.name = text(object, "name");
        fields.currentEmbedding = floats(object, "currentEmbedding");
        fields.duration = number(object, "duration");
        fields.createdAt = date(object, "createdAt");
        fields.updatedAt = date(object, "updatedAt");
        const auto& count = field(object, "updateCount");
        if (!count.is_number_integer())
            throw DecodingError("\"updateCount\" is not an integer");
        fields.updateCount = count.get<std::int64_t>();
        const auto& history = field(object, "rawEmbeddings");
        if (!history.is_array())
            throw DecodingError("\"rawEmbeddings\" is not an array");
        for (const auto& entry : history)
            fields.rawEmbeddings.push_back(decodeRawEmbedding(entry));
        const auto& permanent = field(object, "isPermanent");
        if (!permanent.is_boolean())
            throw DecodingError("\"isPermanent\" is not a boolean");
        fields.isPermanent = permanent.get<bool>();
        return std::shared_ptr<Speaker>(new Speaker(id, std::move(fields)));
    } catch (const DecodingError& error) {
        return Error{Error::Kind::decoding, std::string("The speaker cannot be read: ") + error.what()};
    }
}

}
