#include "VulkanPhysicalDevices.h"

#include <vulkan/vulkan.h>

#include <dlfcn.h>

namespace mlrt {

namespace {

Error unavailable(const std::string& message)
{
    return Error{Error::Code::backendUnavailable, message};
}

}

Result<std::vector<VulkanPhysicalDevice>> vulkanPhysicalDevices()
{
    // Opened, not linked, so the program starts where no Vulkan loader is installed; kept open for ggml.
    void* loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!loader)
        return unavailable("the Vulkan loader (libvulkan.so.1) is not installed");
    auto procAddress = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader, "vkGetInstanceProcAddr"));
    auto createInstance =
        procAddress ? reinterpret_cast<PFN_vkCreateInstance>(procAddress(nullptr, "vkCreateInstance")) : nullptr;
    if (!createInstance)
        return unavailable("the Vulkan loader has no vkCreateInstance");
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    create.pApplicationInfo = &application;
    VkInstance instance = nullptr;
    if (VkResult result = createInstance(&create, nullptr, &instance); result != VK_SUCCESS)
        return unavailable("no Vulkan instance could be made (error " + std::to_string(int(result)) + ")");
    auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(procAddress(instance, "vkDestroyInstance"));
    auto enumerate =
        reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(procAddress(instance, "vkEnumeratePhysicalDevices"));
    auto properties =
        reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(procAddress(instance, "vkGetPhysicalDeviceProperties"));
    std::vector<VulkanPhysicalDevice> found;
    uint32_t count = 0;
    if (enumerate && properties && enumerate(instance, &count, nullptr) == VK_SUCCESS) {
        std::vector<VkPhysicalDevice> handles(count);
        if (enumerate(instance, &count, handles.data()) == VK_SUCCESS)
            for (VkPhysicalDevice handle : handles) {
                VkPhysicalDeviceProperties described{};
                properties(handle, &described);
                found.push_back({described.deviceName, described.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU});
            }
    }
    if (destroy)
        destroy(instance, nullptr);
    return found;
}

}
