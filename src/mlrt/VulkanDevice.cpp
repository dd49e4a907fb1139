/*
 * Gives a device kind its lowercase label; a value outside the enum falls through to "discrete".
 */
#include "VulkanDevice.h"

namespace mlrt {

const char* vulkanKindName(VulkanDevice::Kind kind)
{
    switch (kind) {
    case VulkanDevice::Kind::discrete:
        return "discrete";
    case VulkanDevice::Kind::integrated:
        return "integrated";
    case VulkanDevice::Kind::software:
        return "software";
    }
    return "discrete";
}

}
