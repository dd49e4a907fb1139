#pragma once

#include "HashCombiner.h"

#include <cstdint>
#include <string>

namespace sottovox {

// An input device of the sound server: its index there and its readable name.
struct AudioDevice {
    std::uint32_t id = 0;
    std::string name;

    bool operator==(const AudioDevice&) const = default;
};

} // namespace sottovox

template <>
struct std::hash<sottovox::AudioDevice> {
    std::size_t operator()(const sottovox::AudioDevice& device) const
    {
        return sottovox::HashCombiner().add(device.id).add(device.name).value();
    }
};
