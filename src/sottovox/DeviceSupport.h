#pragma once

#include "ModelSupport.h"

#include <optional>
#include <string>
#include <vector>

namespace sottovox {

// One group of devices, named by the prefixes of their hardware model identifiers.
struct DeviceSupport {
    std::optional<std::string> chips;
    std::vector<std::string> identifiers;
    ModelSupport models;
};

} // namespace sottovox
