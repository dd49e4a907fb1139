/*
 * A channel mode is built, turned to and from JSON, and hashed here, with each step branching on
 * which of the two variants is held. The variant must be tested before its accessor is used, since
 * std::get throws on the wrong one. Decoding reports bad input through the JSON helpers, and
 * fromJson wraps the same path to hand back a Result.
 */
#include "ChannelMode.h"

#include "HashCombiner.h"

namespace sottovox {

ChannelMode ChannelMode::specificChannel(std::int64_t channel)
{
    return ChannelMode(Specific{channel});
}

ChannelMode ChannelMode::sumChannels(std::optional<std::vector<std::int64_t>> channels)
{
    return ChannelMode(Sum{std::move(channels)});
}

Json ChannelMode::encode() const
{
    Json payload = Json::object();
    Json out = Json::object();
    if (isSpecificChannel()) {
        payload["_0"] = channel();
        out["specificChannel"] = std::move(payload);
    } else {
        // An absent list leaves the payload empty while an empty list is written as [], so the two
        // stay distinct after a round trip.
        if (channels())
            payload["_0"] = json::intArray(*channels());
        out["sumChannels"] = std::move(payload);
    }
    return out;
}

ChannelMode ChannelMode::decode(const Json& value, const std::string& path)
{
    json::requireObject(value, path);
    bool specific = value.contains("specificChannel");
    bool sum = value.contains("sumChannels");
    // The flags are equal when both keys are present or neither is; exactly one is accepted.
    if (specific == sum)
        json::fail(JsonError::Kind::typeMismatch, path, "Invalid number of keys found, expected one.");
    if (specific) {
        std::string payloadPath = json::joinPath(path, "specificChannel");
        return specificChannel(json::required<std::int64_t>(value.at("specificChannel"), payloadPath, "_0"));
    }
    std::string payloadPath = json::joinPath(path, "sumChannels");
    const Json* list = json::optionalMember(value.at("sumChannels"), payloadPath, "_0");
    if (!list)
        return sumChannels();
    return sumChannels(json::readIntArray(*list, json::joinPath(payloadPath, "_0")));
}

Result<ChannelMode, JsonError> ChannelMode::fromJson(const Json& value)
{
    return json::decodeAsResult<ChannelMode>([&] { return decode(value); });
}

} // namespace sottovox

std::size_t std::hash<sottovox::ChannelMode>::operator()(const sottovox::ChannelMode& mode) const
{
    sottovox::HashCombiner combined;
    // The leading 0 or 1 keeps the variants apart: channel 1 feeds in 0, 1, while an absent list
    // feeds in 1, 0.
    if (mode.isSpecificChannel())
        return combined.add(0).add(mode.channel()).value();
    combined.add(1).add(mode.channels().has_value() ? 1 : 0);
    if (mode.channels()) {
        // The size goes in before the elements, and their order matters, as it does for equality.
        combined.add(mode.channels()->size());
        for (std::int64_t channel : *mode.channels())
            combined.add(channel);
    }
    return combined.value();
}
