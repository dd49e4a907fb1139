/*
 * Chooses the models for a device by comparing its name with the identifiers of all groups, and
 * logs which group was taken.
 */
#include "ModelSupportConfig.h"

#include "Logging.h"

namespace sottovox {

ModelSupport ModelSupportConfig::findModelSupport(const std::string& deviceName) const
{
    const DeviceSupport* match = nullptr;
    std::size_t matchLength = 0;
    for (const DeviceSupport& group : deviceSupports) {
        for (const std::string& identifier : group.identifiers) {
            // rfind at position 0 tests for a prefix only. In the built-in table "iPad13,16"
            // starts with both "iPad13,1" and "iPad13,16", and the longer one wins; at equal
            // length the earlier group stays.
            if (deviceName.rfind(identifier, 0) == 0 && (!match || identifier.size() > matchLength)) {
                match = &group;
                matchLength = identifier.size();
            }
        }
    }
    if (!match) {
        Logging::info("No device support found for " + deviceName + ", using default");
        return defaultSupport.models;
    }
    // The joined list serves only the log line, so it is not built when that level is off.
    if (Logging::admits(Logging::LogLevel::info)) {
        std::string identifiers;
        for (const std::string& identifier : match->identifiers)
            identifiers += (identifiers.empty() ? "" : ", ") + ("\"" + identifier + "\"");
        Logging::info("Matched " + deviceName + " to devices: [" + identifiers + "]");
    }
    return match->models;
}

} // namespace sottovox
