/*
 * Copies a model's weights to a graphics device and lets graphs find the copies from the
 * processor-side buffer that holds the originals. An upload makes a twin of each weight, fills it
 * and enters the result in a registry keyed by that buffer. The registry holds weak references, so
 * the owners of the returned pointer decide how long the device memory lives. The first failure is
 * recorded with its reason.
 */
#include "DeviceWeights.h"

#include "Log.h"
#include "Weights.h"

namespace mlrt {

namespace {

std::mutex registryMutex;
std::map<ggml_backend_buffer_t, std::weak_ptr<DeviceWeights>> registry;
// Lets the processor's graphs skip the lookup while no model is on a device.
std::atomic<size_t> registered = 0;

Error cannotHold(const VulkanDevice& device, const std::string& why)
{
    return Error{Error::Code::backendUnavailable, device.name + " (" + device.description + ") " + why};
}

}

Result<std::shared_ptr<DeviceWeights>> DeviceWeights::upload(const Weights& weights, const VulkanDevice& device)
{
    std::shared_ptr<DeviceWeights> uploaded(new DeviceWeights());
    uploaded->m_device = device;
    uploaded->m_source = weights.buffer();
    uploaded->m_backend = ggml_backend_dev_init(device.device, nullptr);
    if (!uploaded->m_backend)
        return cannotHold(device, "failed to start");
    // With no_alloc set to true the context holds only tensor headers; the data gets its memory
    // from the backend buffer below.
    ggml_init_params params{ggml_tensor_overhead() * (weights.tensors().size() + 1), nullptr, true};
    uploaded->m_context = ggml_init(params);
    if (!uploaded->m_context)
        return Error{Error::Code::outOfMemory, "Out of memory for the model's device tensor table"};
    for (const auto& [name, weight] : weights.tensors()) {
        ggml_tensor* twin = ggml_dup_tensor(uploaded->m_context, weight);
        ggml_set_name(twin, name.c_str());
        uploaded->m_twins.emplace(weight, twin);
    }
    uploaded->m_buffer = ggml_backend_alloc_ctx_tensors(uploaded->m_context, uploaded->m_backend);
    // Without weights there is nothing to allocate, so a null buffer is an error only when twins
    // exist.
    if (!uploaded->m_buffer && !uploaded->m_twins.empty())
        return cannotHold(device, "has no room for the model's weights");
    if (uploaded->m_buffer)
        ggml_backend_buffer_set_usage(uploaded->m_buffer, GGML_BACKEND_BUFFER_USAGE_WEIGHTS);
    for (const auto& [weight, twin] : uploaded->m_twins)
        ggml_backend_tensor_set(twin, weight->data, 0, ggml_nbytes(weight));
    // Registered after the data is copied, so a lookup never meets half-filled twins. A later
    // upload from the same buffer takes over the entry.
    if (uploaded->m_source) {
        std::lock_guard lock(registryMutex);
        registry[uploaded->m_source] = uploaded;
        registered = registry.size();
    }
    return uploaded;
}

std::shared_ptr<DeviceWeights> DeviceWeights::of(ggml_backend_buffer_t weightBuffer)
{
    if (!weightBuffer || registered.load() == 0)
        return nullptr;
    std::lock_guard lock(registryMutex);
    const auto found = registry.find(weightBuffer);
    return found == registry.end() ? nullptr : found->second.lock();
}

DeviceWeights::~DeviceWeights()
{
    if (m_source) {
        std::lock_guard lock(registryMutex);
        // A newer upload may own the entry by now, so it is erased only when its reference has
        // expired.
        if (const auto found = registry.find(m_source); found != registry.end() && found->second.expired())
            registry.erase(found);
        registered = registry.size();
    }
    // The buffer and the context go before the backend they were made with.
    if (m_buffer)
        ggml_backend_buffer_free(m_buffer);
    if (m_context)
        ggml_free(m_context);
    if (m_backend)
        ggml_backend_free(m_backend);
}

ggml_tensor* DeviceWeights::twin(const ggml_tensor* weight) const
{
    const auto found = m_twins.find(weight);
    return found == m_twins.end() ? nullptr : found->second;
}

std::mutex& DeviceWeights::turn() const
{
    // One mutex for the whole process, so different models also wait for each other.
    static std::mutex deviceTurn;
    return deviceTurn;
}

void DeviceWeights::fail(const std::string& reason)
{
    {
        std::lock_guard lock(m_reasonMutex);
        if (m_failed.load())
            return;
        // The reason is stored before the flag and under the same lock, so text() never sees a
        // failure without its reason.
        m_reason = reason;
        m_failed = true;
    }
    Log::info(m_device.name + " failed; the model goes on on the processor (" + reason + ")");
}

std::string DeviceWeights::text() const
{
    std::lock_guard lock(m_reasonMutex);
    if (m_failed.load())
        return "the processor (" + m_reason + ")";
    return DeviceChoice{m_device, {}}.text();
}

}
