#pragma once

#include "DeviceSupport.h"
#include "JsonError.h"
#include "Result.h"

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

    // A complete table: merged with the built-in one when includeFallback is set and the built-in name
    // contains repoName; knownModels, every disabled list and defaultSupport computed from the entries.
    static ModelSupportConfig make(std::string repoName, std::string repoVersion,
                                   std::vector<DeviceSupport> deviceSupports, bool includeFallback);
    // Each fetched entry, extended by the supported list of the first fallback entry sharing an
    // identifier; then the fallback entries that share no identifier with the fetched ones.
    static std::vector<DeviceSupport> mergeDeviceSupports(const std::vector<DeviceSupport>& fetched,
                                                          const std::vector<DeviceSupport>& fallback);
    // A repository's "config.json" ("name", "version", "device_support"), merged as make() does with
    // includeFallback set.
    static Result<ModelSupportConfig, JsonError> decode(const std::string& text);
    // The same keys; computed lists are not written.
    std::string encode() const;

    // The models of the group whose identifier is the longest prefix of the device name; the default
    // group's when none is (always the case for the machine names of this system).
    ModelSupport findModelSupport(const std::string& deviceName) const;
};

} // namespace sottovox
