/*
 * Decides whether a model runs on a graphics device or on the processor. choose() checks the
 * settings, the Vulkan backend, the available devices, free memory and the device's start, in that
 * order. The first check that fails yields a processor choice carrying its reason, not an error.
 */
#include "DeviceChoice.h"

#include "VulkanBackend.h"

#include <algorithm>

namespace mlrt {

namespace {

DeviceChoice processor(std::string reason)
{
    return DeviceChoice{std::nullopt, std::move(reason)};
}

std::string megabytes(size_t bytes)
{
    // Rounds down to whole megabytes, so 1572864 bytes read "1 MB" and two different sizes can
    // print alike.
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

// A named device is the only one ggml offers; otherwise software devices are left out.
const VulkanDevice* preferred(const std::vector<VulkanDevice>& devices)
{
    // The outer loop runs over kinds, so a discrete device wins even when an integrated one is
    // listed earlier.
    for (VulkanDevice::Kind kind : {VulkanDevice::Kind::discrete, VulkanDevice::Kind::integrated}) {
        auto found = std::find_if(devices.begin(), devices.end(),
                                  [kind](const VulkanDevice& device) { return device.kind == kind; });
        if (found != devices.end())
            return &*found;
    }
    auto named = std::find_if(devices.begin(), devices.end(), [](const VulkanDevice& device) { return device.named; });
    return named != devices.end() ? &*named : nullptr;
}

}

DeviceChoice DeviceChoice::choose(ComputeUnits units, size_t modelBytes)
{
    if (units != ComputeUnits::cpuAndGPU && units != ComputeUnits::all)
        return processor("the settings keep it on the processor");
    const Result<VulkanBackend>& backend = VulkanBackend::load();
    if (!backend)
        return processor(backend.error().message);
    const VulkanDevice* device = preferred(backend.value().devices());
    if (!device)
        return processor("no graphics device found");
    // A model of exactly the free size still passes.
    if (modelBytes > device->memoryFree)
        return processor("the model (" + megabytes(modelBytes) + ") does not fit in " + device->description +
                         "'s free memory (" + megabytes(device->memoryFree) + ")");
    // Starting comes last, so no device is started for a model that does not fit.
    if (Status started = VulkanBackend::start(*device); !started)
        return processor(started.error().message);
    return DeviceChoice{*device, {}};
}

std::string DeviceChoice::text() const
{
    if (!device)
        return "the processor (" + reason + ")";
    return device->name + " (" + device->description + ", " + vulkanKindName(device->kind) + ")";
}

}
