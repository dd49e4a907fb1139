#pragma once

#include "ComputeUnits.h"
#include "Result.h"
#include "VulkanPhysicalDevices.h"

#include <optional>
#include <string>
#include <vector>

namespace mlrt {

// Every Vulkan device on the machine, for people to read, and which of them a job would take. Finding them
// asks the Vulkan loader only: ggml's backend is not loaded.
struct VulkanDeviceListing {
    struct Use {
        std::optional<size_t> index;  // into devices; none: the processor
        std::string reason;           // why the processor
    };

    std::vector<VulkanPhysicalDevice> devices;
    std::string named;  // SCRIVORA_VULKAN_DEVICE when the devices were found

    static Result<VulkanDeviceListing> find();

    // The device a job takes under these compute units, by the rule DeviceChoice applies to ggml's devices:
    // the named one, else the first discrete, then integrated, then any other hardware device; never a software one
    // that is not named. A model too large for it still runs on the processor.
    Use use(ComputeUnits units) const;
};

// The first device whose name holds named.
std::optional<size_t> namedVulkanDevice(const std::vector<VulkanPhysicalDevice>& devices, const std::string& named);

// SCRIVORA_VULKAN_DEVICE=named names no Vulkan device (found: a, b)
std::string unknownVulkanDevice(const std::vector<VulkanPhysicalDevice>& devices, const std::string& named);

}
