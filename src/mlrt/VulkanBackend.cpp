/*
 * Loads ggml's Vulkan library and lists the devices it registers, with their kind, memory and
 * ordinal. The CPU backend is loaded first because its folder is where the library is looked for;
 * a device named in the environment is then resolved, and ggml narrowed to it, before the library
 * loads. The outcome is kept for the life of the process. Starting a device and computing on it
 * both consult an injected failure, which is read from the environment again at each call.
 */
#include "VulkanBackend.h"

#include "CpuBackend.h"
#include "QuietLoading.h"
#include "VulkanDeviceListing.h"
#include "VulkanPhysicalDevices.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <filesystem>

namespace mlrt {

namespace {

Error unavailable(const std::string& message)
{
    return Error{Error::Code::backendUnavailable, message};
}

// Shows ggml the named device alone, which it would otherwise leave out when it computes on the processor.
Result<bool> showNamedDevice(const std::string& named)
{
    Result<std::vector<VulkanPhysicalDevice>> devices = vulkanPhysicalDevices();
    if (!devices)
        return devices.error();
    const std::optional<size_t> index = namedVulkanDevice(devices.value(), named);
    if (!index)
        return unavailable(unknownVulkanDevice(devices.value(), named));
    // Has to happen before ggml_backend_load, since ggml reads this variable when it sets up its
    // Vulkan devices. The final 1 replaces a value that is already set.
    setenv("GGML_VK_VISIBLE_DEVICES", std::to_string(*index).c_str(), 1);
    return devices.value()[*index].software();
}

// The device's place among every graphics device in ggml's registry, the number whisper.cpp takes.
int ordinalOf(ggml_backend_dev_t wanted)
{
    int ordinal = 0;
    for (size_t i = 0; i < ggml_backend_dev_count(); ++i) {
        ggml_backend_dev_t device = ggml_backend_dev_get(i);
        if (device == wanted)
            return ordinal;
        const enum ggml_backend_dev_type type = ggml_backend_dev_type(device);
        // The comparison adds 1 for a graphics device and 0 for others, so with a processor, a
        // card and a second card registered, the second card gets 1.
        ordinal += type == GGML_BACKEND_DEVICE_TYPE_GPU || type == GGML_BACKEND_DEVICE_TYPE_IGPU;
    }
    return ordinal;
}

VulkanDevice described(ggml_backend_dev_t device, bool named, bool software)
{
    ggml_backend_dev_props props{};
    ggml_backend_dev_get_props(device, &props);
    VulkanDevice found;
    found.name = props.name ? props.name : "";
    // The software flag comes from the Vulkan listing and is checked before ggml's type. It can
    // apply to every device described because it is set only when ggml has been narrowed to the
    // named one.
    found.description = props.description ? props.description : "";
    // ggml calls every device it shows a graphics card, a software one named by the user too.
    found.kind = software ? VulkanDevice::Kind::software
               : props.type == GGML_BACKEND_DEVICE_TYPE_IGPU ? VulkanDevice::Kind::integrated
                                                               : VulkanDevice::Kind::discrete;
    found.named = named;
    found.memoryTotal = props.memory_total;
    found.memoryFree = props.memory_free;
    found.ordinal = ordinalOf(device);
    found.device = device;
    return found;
}

Result<std::vector<VulkanDevice>> loadDevices()
{
    const Result<CpuBackend>& cpu = CpuBackend::load();
    if (!cpu)
        return cpu.error();
    const std::filesystem::path path = std::filesystem::path(cpu.value().folder()) / "libggml-vulkan.so";
    if (!std::filesystem::exists(path))
        return unavailable("this build has no Vulkan backend (" + path.string() + ")");
    const char* named = std::getenv(VulkanBackend::deviceVariable);
    // An empty variable counts as unset, so ggml then makes its own choice of devices to show.
    const bool isNamed = named && *named;
    bool software = false;
    if (isNamed) {
        Result<bool> shown = showNamedDevice(named);
        if (!shown)
            return shown.error();
        software = shown.value();
    }
    // Declared outside the block so that it outlives quiet, which lasts only for the load call.
    ggml_backend_reg_t registry = nullptr;
    {
        QuietLoading quiet;
        registry = ggml_backend_load(path.c_str());
    }
    if (!registry)
        return unavailable("ggml's Vulkan backend found no working Vulkan driver");
    std::vector<VulkanDevice> devices;
    for (size_t i = 0; i < ggml_backend_reg_dev_count(registry); ++i)
        devices.push_back(described(ggml_backend_reg_dev_get(registry, i), isNamed, software));
    // A registry without devices gives an empty list, not an error, so callers must handle a
    // successful load with nothing in it.
    return devices;
}

constexpr std::string_view failAfter = "after:";

// The injected failure: none, at start, or after that many computations.
struct InjectedFailure {
    std::string value;
    std::optional<long> after;
};

std::optional<InjectedFailure> injectedFailure()
{
    const char* fail = std::getenv(VulkanBackend::failVariable);
    if (!fail || !*fail)
        return std::nullopt;
    InjectedFailure injected{fail, std::nullopt};
    // "after:2" gives 2, while a value without the prefix leaves after empty, meaning failure at
    // start. strtol yields 0 when no digits follow, which fails the first computation.
    if (injected.value.starts_with(failAfter))
        injected.after = std::strtol(fail + failAfter.size(), nullptr, 10);
    return injected;
}

std::string injectedText(const InjectedFailure& injected)
{
    return std::string(VulkanBackend::failVariable) + "=" + injected.value;
}

}

const Result<VulkanBackend>& VulkanBackend::load()
{
    // A local static is initialised once even when several threads call together. A failure is
    // kept as well, so the load is not tried again in this process.
    static const Result<VulkanBackend> loaded = [] () -> Result<VulkanBackend> {
        Result<std::vector<VulkanDevice>> devices = loadDevices();
        if (!devices)
            return devices.error();
        VulkanBackend backend;
        backend.m_devices = std::move(devices.value());
        return backend;
    }();
    return loaded;
}

Status VulkanBackend::start(const VulkanDevice& device)
{
    // Only an injected failure without a count stops the device here; one with a count is left to
    // computing().
    if (const std::optional<InjectedFailure> injected = injectedFailure(); injected && !injected->after)
        return unavailable(device.name + " (" + device.description + ") failed to start (" + injectedText(*injected) + ")");
    ggml_backend_t backend = ggml_backend_dev_init(device.device, nullptr);
    if (!backend)
        return unavailable(device.name + " (" + device.description + ") failed to start");
    ggml_backend_free(backend);
    return {};
}

Status VulkanBackend::computing(const VulkanDevice& device, long done)
{
    const std::optional<InjectedFailure> injected = injectedFailure();
    // done counts the computations already made, so with "after:2" the calls with 0 and 1 pass and
    // the call with 2 fails.
    if (injected && injected->after && done >= *injected->after)
        return unavailable(device.name + " (" + device.description + ") failed mid-prediction (" + injectedText(*injected) + ")");
    return {};
}

}
