#pragma once

#include "AppLogger.h"

#include <cstdint>
#include <optional>
#include <string>

namespace marlowave {

// One line describing the machine, written to the log once per process.
class SystemInfo {
public:
    // "Linux <release>, arch=<machine>, chip=<cpu model>, cores=<online>/<configured>, mem=<size>, rosetta=false"
    static std::string summary();
    // Writes "Host environment: " + summary through the first caller's logger; later calls write nothing.
    static void logHostEnvironmentOnce(const AppLogger& logger);
    // A kernel parameter by its dotted name ("kernel.osrelease"), read from /proc/sys.
    static std::optional<std::string> sysctlString(const std::string& name);
    static std::optional<std::uint64_t> residentMemoryBytes();
    static std::optional<std::uint64_t> peakResidentMemoryBytes();
    static std::string chipName();
};

}
