#pragma once

#include <ggml-backend.h>

#include <cstddef>
#include <string>

namespace mlrt {

// One graphics device ggml's Vulkan backend offers.
struct VulkanDevice {
    enum class Kind { discrete, integrated, software };

    std::string name;         // ggml's name for it: "Vulkan0"
    std::string description;  // the driver's: "AMD Radeon RX 7600 (RADV NAVI33)"
    Kind kind = Kind::discrete;
    // SCRIVORA_VULKAN_DEVICE names it; ggml then offers no other.
    bool named = false;
    size_t memoryTotal = 0;
    size_t memoryFree = 0;
    // Its place among the graphics devices ggml lists, which is how whisper.cpp names one.
    int ordinal = 0;
    ggml_backend_dev_t device = nullptr;
};

// "discrete", "integrated" or "software".
const char* vulkanKindName(VulkanDevice::Kind kind);

}
