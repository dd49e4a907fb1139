#pragma once

#include "JsonCoding.h"
#include "Result.h"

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

    // Merges with the built-in table when its name contains repoName (and includeFallback), then fills in
    // the known models, each group's disabled list and the default group.
    static ModelSupportConfig make(std::string repoName, std::string repoVersion,
                                   std::vector<DeviceSupport> deviceSupports, bool includeFallback);
    // Fetched groups first, each completed by the first built-in group sharing an identifier; then the
    // built-in groups that share none.
    static std::vector<DeviceSupport> mergeDeviceSupports(const std::vector<DeviceSupport>& fetched,
                                                          const std::vector<DeviceSupport>& fallback);

    // "name", "version" and "device_support"; a decoded configuration is always merged and complete.
    Json encode() const;
    static Result<ModelSupportConfig, JsonError> fromJson(const Json& value);

    // The built-in table, and its known models in first-seen order.
    static const ModelSupportConfig& fallback();
    static const std::vector<std::string>& fallbackKnownModels();
};

} // namespace sottovox
