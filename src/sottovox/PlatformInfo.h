#pragma once

#include <string>

namespace sottovox {

// What machine this is, read once per process from /proc/cpuinfo and the firmware's product name.
struct PlatformInfo {
    static const std::string& cpuBrandString();
    static const std::string& cpuCoreCount();
    static const std::string& cpuThreadCount();
    static const std::string& cpuVendor();
    static const std::string& cpuFamily();
    // The machine's model name; it never matches the device tables' identifiers, so they use their defaults.
    static const std::string& hardwareModelIdentifier();

    // The value of one "key : value" line of a /proc/cpuinfo text (the first processor's).
    static std::string cpuInfoValue(const std::string& cpuInfo, const std::string& key);
    // Expands a leading tilde and makes a relative path absolute against the current directory.
    static std::string resolveAbsolutePath(const std::string& path);
};

} // namespace sottovox
