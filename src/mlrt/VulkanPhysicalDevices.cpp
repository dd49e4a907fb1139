/*
 * Opens the Vulkan loader at run time, makes a short-lived instance through it, and turns each
 * physical device into its name, its kind and the size of its largest device-local heap, in the
 * order enumerated. Whatever fails before the instance exists comes back as a backendUnavailable
 * error. After that point a missing function or a failed enumeration gives an empty list instead,
 * so callers must treat empty as a normal answer.
 */
#include "VulkanPhysicalDevices.h"

#include <vulkan/vulkan.h>

#include <dlfcn.h>

#include <algorithm>

namespace mlrt {

namespace {

Error unavailable(const std::string& message)
{
    return Error{Error::Code::backendUnavailable, message};
}

VulkanPhysicalDevice::Kind kindOf(VkPhysicalDeviceType type)
{
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return VulkanPhysicalDevice::Kind::discrete;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return VulkanPhysicalDevice::Kind::integrated;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return VulkanPhysicalDevice::Kind::virtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return VulkanPhysicalDevice::Kind::software;
    default:
        return VulkanPhysicalDevice::Kind::other;
    }
}

size_t deviceLocalMemory(const VkPhysicalDeviceMemoryProperties& memory)
{
    // Heaps are compared, not added up: device-local heaps of 8 GiB and 256 MiB give 8 GiB. A
    // device without a device-local heap gives 0.
    size_t largest = 0;
    for (uint32_t i = 0; i < memory.memoryHeapCount; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            largest = std::max(largest, size_t(memory.memoryHeaps[i].size));
    return largest;
}

std::string instanceFailure(VkResult result)
{
    // Other results keep their number in the message: VK_ERROR_INITIALIZATION_FAILED, which is -3,
    // ends it with "(error -3)".
    if (result == VK_ERROR_INCOMPATIBLE_DRIVER)
        return "no Vulkan driver is installed";
    return "no Vulkan instance could be made (error " + std::to_string(int(result)) + ")";
}

}

const char* vulkanPhysicalKindName(VulkanPhysicalDevice::Kind kind)
{
    switch (kind) {
    case VulkanPhysicalDevice::Kind::discrete:
        return "discrete";
    case VulkanPhysicalDevice::Kind::integrated:
        return "integrated";
    case VulkanPhysicalDevice::Kind::virtualGpu:
        return "virtual";
    case VulkanPhysicalDevice::Kind::software:
        return "software";
    case VulkanPhysicalDevice::Kind::other:
        return "other";
    }
    // Reached only by a value outside the enum. With no default in the switch, the compiler can
    // warn when a new kind is left out.
    return "other";
}

Result<std::vector<VulkanPhysicalDevice>> vulkanPhysicalDevices()
{
    // Opened, not linked, so the program starts where no Vulkan loader is installed; kept open for ggml.
    void* loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!loader)
        return unavailable("the Vulkan loader (libvulkan.so.1) is not installed");
    // The one function looked up as a symbol; the others are asked of it. vkCreateInstance is
    // asked for with a null instance because none exists yet.
    auto procAddress = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader, "vkGetInstanceProcAddr"));
    auto createInstance =
        procAddress ? reinterpret_cast<PFN_vkCreateInstance>(procAddress(nullptr, "vkCreateInstance")) : nullptr;
    if (!createInstance)
        return unavailable("the Vulkan loader has no vkCreateInstance");
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    // The functions fetched below are all core Vulkan 1.0, so nothing newer is requested.
    application.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    create.pApplicationInfo = &application;
    VkInstance instance = nullptr;
    if (VkResult result = createInstance(&create, nullptr, &instance); result != VK_SUCCESS)
        return unavailable(instanceFailure(result));
    auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(procAddress(instance, "vkDestroyInstance"));
    auto enumerate =
        reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(procAddress(instance, "vkEnumeratePhysicalDevices"));
    auto properties =
        reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(procAddress(instance, "vkGetPhysicalDeviceProperties"));
    auto memoryProperties = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
        procAddress(instance, "vkGetPhysicalDeviceMemoryProperties"));
    std::vector<VulkanPhysicalDevice> found;
    uint32_t count = 0;
    // This first call has no array to fill and only sets count, which sizes the handles for the
    // second.
    if (enumerate && properties && memoryProperties && enumerate(instance, &count, nullptr) == VK_SUCCESS) {
        std::vector<VkPhysicalDevice> handles(count);
        // Any result but VK_SUCCESS, VK_INCOMPLETE included, leaves the list empty.
        if (enumerate(instance, &count, handles.data()) == VK_SUCCESS)
            for (VkPhysicalDevice handle : handles) {
                VkPhysicalDeviceProperties described{};
                properties(handle, &described);
                VkPhysicalDeviceMemoryProperties memory{};
                memoryProperties(handle, &memory);
                // Everything kept is copied out here, because the handles mean nothing once the
                // instance is destroyed.
                found.push_back({described.deviceName, kindOf(described.deviceType), deviceLocalMemory(memory)});
            }
    }
    // Also reached when enumeration failed, as no path returns between making the instance and
    // this.
    if (destroy)
        destroy(instance, nullptr);
    return found;
}

}
