#pragma once

#include "Result.h"
#include "VulkanDevice.h"

#include <string>
#include <vector>

namespace mlrt {

// ggml's Vulkan backend (libggml-vulkan.so beside the CPU backends), loaded once per process and only when
// a model may run on a graphics device: loading it makes a Vulkan instance. ggml offers the machine's
// graphics cards; a software device (llvmpipe, lavapipe) only when SCRIVORA_VULKAN_DEVICE names it, as the
// tests do. SCRIVORA_VULKAN_FAIL makes every device fail to start, to show what a failing card does;
// "after:N" lets devices start and fails every computation after the first N, as a card lost mid-job.
class VulkanBackend {
public:
    static constexpr const char* deviceVariable = "SCRIVORA_VULKAN_DEVICE";
    static constexpr const char* failVariable = "SCRIVORA_VULKAN_FAIL";

    // Loads the backend on first use; every later call returns the same outcome.
    static const Result<VulkanBackend>& load();

    const std::vector<VulkanDevice>& devices() const { return m_devices; }
    // Whether the device starts: a backend on it is made and freed.
    static Status start(const VulkanDevice& device);
    // Before a computation on a device, after `done` others of the same model there: fails it when
    // SCRIVORA_VULKAN_FAIL says so.
    static Status computing(const VulkanDevice& device, long done);

private:
    std::vector<VulkanDevice> m_devices;
};

}
