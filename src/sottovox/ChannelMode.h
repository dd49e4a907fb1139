#pragma once

#include "JsonCoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sottovox {

// How a multi-channel source becomes the one channel the recogniser hears.
class ChannelMode {
public:
    // That channel alone; an index outside the source's channels takes channel 0.
    static ChannelMode specificChannel(std::int64_t channel);
    // The listed channels summed (all when absent or empty) and scaled back to the loudest one's peak.
    static ChannelMode sumChannels(std::optional<std::vector<std::int64_t>> channels = std::nullopt);

    bool isSpecificChannel() const { return m_mode.index() == 0; }
    std::int64_t channel() const { return std::get<0>(m_mode).channel; }
    const std::optional<std::vector<std::int64_t>>& channels() const { return std::get<1>(m_mode).channels; }

    bool operator==(const ChannelMode&) const = default;

    // {"specificChannel":{"_0":1}}, {"sumChannels":{"_0":[0,1]}} or {"sumChannels":{}}.
    Json encode() const;
    static ChannelMode decode(const Json& value, const std::string& path = {});
    static Result<ChannelMode, JsonError> fromJson(const Json& value);

private:
    struct Specific {
        std::int64_t channel;
        bool operator==(const Specific&) const = default;
    };
    struct Sum {
        std::optional<std::vector<std::int64_t>> channels;
        bool operator==(const Sum&) const = default;
    };
    explicit ChannelMode(std::variant<Specific, Sum> mode) : m_mode(std::move(mode)) {}

    std::variant<Specific, Sum> m_mode;
};

} // namespace sottovox

template <>
struct std::hash<sottovox::ChannelMode> {
    std::size_t operator()(const sottovox::ChannelMode& mode) const;
};
