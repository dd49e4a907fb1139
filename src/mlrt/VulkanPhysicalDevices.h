#pragma once

#include "Result.h"

#include <string>
#include <vector>

namespace mlrt {

// The devices the Vulkan loader finds, in its order, asked of the loader itself: ggml's backend lists only
// graphics cards, and is told by index which other device a user named.
struct VulkanPhysicalDevice {
    std::string name;
    bool software = false;  // a device that computes on the processor (llvmpipe, lavapipe)
};

Result<std::vector<VulkanPhysicalDevice>> vulkanPhysicalDevices();

}
