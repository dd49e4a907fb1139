/*
 * Chooses which Vulkan device a job would take, or gives the reason it stays on the processor.
 * find() takes a snapshot of the physical devices and the naming variable, and use() decides from
 * that snapshot alone. The name lookup and its error text are shared with the Vulkan backend, so
 * both resolve a name alike.
 */
#include "VulkanDeviceListing.h"

#include "VulkanBackend.h"

#include <algorithm>
#include <cstdlib>

namespace mlrt {

namespace {

using Kind = VulkanPhysicalDevice::Kind;

std::optional<size_t> firstOf(const std::vector<VulkanPhysicalDevice>& devices, Kind kind)
{
    auto found = std::find_if(devices.begin(), devices.end(),
                              [kind](const VulkanPhysicalDevice& device) { return device.kind == kind; });
    return found == devices.end() ? std::nullopt : std::optional(size_t(found - devices.begin()));
}

}

std::optional<size_t> namedVulkanDevice(const std::vector<VulkanPhysicalDevice>& devices, const std::string& named)
{
    auto found = std::find_if(devices.begin(), devices.end(), [&named](const VulkanPhysicalDevice& device) {
        // Any part of a name matches, case-sensitively. Empty text would match the first device,
        // so callers test for it beforehand.
        return device.name.find(named) != std::string::npos;
    });
    return found == devices.end() ? std::nullopt : std::optional(size_t(found - devices.begin()));
}

std::string unknownVulkanDevice(const std::vector<VulkanPhysicalDevice>& devices, const std::string& named)
{
    std::string found;
    for (const VulkanPhysicalDevice& device : devices)
        found += (found.empty() ? "" : ", ") + device.name;
    return std::string(VulkanBackend::deviceVariable) + "=" + named + " names no Vulkan device (found: " +
           (found.empty() ? "none" : found) + ")";
}

Result<VulkanDeviceListing> VulkanDeviceListing::find()
{
    Result<std::vector<VulkanPhysicalDevice>> devices = vulkanPhysicalDevices();
    if (!devices)
        return devices.error();
    const char* named = std::getenv(VulkanBackend::deviceVariable);
    // An unset variable is stored as an empty string, which use() treats as no device named.
    return VulkanDeviceListing{std::move(devices.value()), named ? named : ""};
}

VulkanDeviceListing::Use VulkanDeviceListing::use(ComputeUnits units) const
{
    if (units != ComputeUnits::cpuAndGPU && units != ComputeUnits::all)
        return {std::nullopt, "the settings keep it on the processor"};
    if (!named.empty()) {
        if (std::optional<size_t> index = namedVulkanDevice(devices, named))
            return {index, {}};
        // A name that matches nothing ends the search, so the job does not move to a different
        // card.
        return {std::nullopt, unknownVulkanDevice(devices, named)};
    }
    // Kind outranks position: a discrete device at index 2 is taken before an integrated one at
    // index 0.
    for (Kind kind : {Kind::discrete, Kind::integrated})
        if (std::optional<size_t> index = firstOf(devices, kind))
            return {index, {}};
    // ggml's own fallback: the first device that is not software.
    auto other = std::find_if(devices.begin(), devices.end(),
                              [](const VulkanPhysicalDevice& device) { return !device.software(); });
    if (other != devices.end())
        return {size_t(other - devices.begin()), {}};
    // Reached only when every device found is a software one.
    if (!devices.empty())
        return {std::nullopt, "a software device is used only when " + std::string(VulkanBackend::deviceVariable) +
                                  " names it"};
    return {std::nullopt, "no graphics device found"};
}

}
