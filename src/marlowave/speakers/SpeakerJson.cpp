/*
 * Writes a speaker as one JSON object, taken from a single snapshot so that its fields agree even
 * while another thread changes it. Reading is handed over to SpeakerRecordReader.
 */
#include "Speaker.h"

#include "SpeakerDateText.h"
#include "SpeakerJsonFields.h"
#include "SpeakerRecordReader.h"

namespace marlowave {

std::string Speaker::toJson(int indent) const
{
    const Fields fields = snapshot();
    // Created as an array so that an empty history is written as [] rather than null. The ordered
    // type keeps keys in insertion order, where plain nlohmann::json would sort them.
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
    return object.dump(indent);
}

Result<std::shared_ptr<Speaker>> Speaker::fromJson(std::string_view json)
{
    return SpeakerRecordReader::readOne(json);
}

}
