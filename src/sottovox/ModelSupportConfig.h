#pragma once

#include "DeviceSupport.h"

#include <string>
#include <vector>

namespace sottovox {

// The device table of a model repository.
struct ModelSupportConfig {
    std::string repoName;
    std::string repoVersion;
    std::vector<DeviceSupport> deviceSupports;
    std::vector<std::string> knownModels;
    DeviceSupport defaultSupport;

    // The models of the group whose identifier is the longest prefix of the device name; the default
    // group's when none is (always the case for the machine names of this system).
    ModelSupport findModelSupport(const std::string& deviceName) const;
};

} // namespace sottovox
