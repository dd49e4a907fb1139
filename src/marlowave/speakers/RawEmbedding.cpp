/*
 * Builds history entries with a normalised print and moves single entries to and from JSON text.
 * The speakerjson functions handle the fields, and a DecodingError they throw becomes an error
 * value here.
 */
#include "RawEmbedding.h"

#include "L2Normalize.h"
#include "SpeakerJsonFields.h"

namespace marlowave {

RawEmbedding::RawEmbedding(std::string fromSegment, std::vector<float> raw, SpeakerDate takenAt)
    : segmentId(std::move(fromSegment)), embedding(l2Normalize(raw)), timestamp(takenAt)
{
}

std::string RawEmbedding::toJson() const
{
    return speakerjson::encode(*this).dump();
}

Result<RawEmbedding> RawEmbedding::fromJson(std::string_view json)
{
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    const auto object = nlohmann::json::parse(json, nullptr, false);
    if (object.is_discarded())
        return Error{Error::Kind::decoding, "The voice-print entry is not valid JSON."};
    try {
        return speakerjson::decodeRawEmbedding(object);
    } catch (const speakerjson::DecodingError& error) {
        return Error{Error::Kind::decoding, std::string("The voice-print entry cannot be read: ") + error.what()};
    }
}

}
