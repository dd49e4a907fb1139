#pragma once

#include "Result.h"

#include <cstddef>
#include <string>
#include <vector>

namespace mlrt {

// The devices the Vulkan loader finds, in its order, asked of the loader itself: ggml's backend lists only
// graphics cards, and is told by index which other device a user named.
struct VulkanPhysicalDevice {
    enum class Kind { discrete, integrated, virtualGpu, software, other };

    std::string name;
    Kind kind = Kind::other;
    size_t memory = 0;  // its largest device-local heap

    // A device that computes on the processor (llvmpipe, lavapipe).
    bool software() const { return kind == Kind::software; }
};

// "discrete", "integrated", "virtual", "software" or "other".
const char* vulkanPhysicalKindName(VulkanPhysicalDevice::Kind kind);

Result<std::vector<VulkanPhysicalDevice>> vulkanPhysicalDevices();

}
