#pragma once

#include "ComputeUnits.h"
#include "VulkanDevice.h"

#include <cstddef>
#include <optional>
#include <string>

namespace mlrt {

// Where a model runs: a graphics device of ggml's Vulkan backend, or the processor and why. The settings'
// "cpuOnly" never loads the Vulkan backend; "cpuAndGPU" and "all" take the first discrete card, then the
// first integrated one; a software device only when SCRIVORA_VULKAN_DEVICE names it.
struct DeviceChoice {
    std::optional<VulkanDevice> device;  // none: the processor
    std::string reason;                  // why the processor, when the settings allowed a device

    // A model of modelBytes runs on the device only when it fits the device's free memory and the
    // device starts.
    static DeviceChoice choose(ComputeUnits units, size_t modelBytes);

    // "Vulkan0 (AMD Radeon RX 7600, discrete)" or "the processor (reason)", for the log and the job page.
    std::string text() const;
};

}
