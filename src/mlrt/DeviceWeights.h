#pragma once

#include "DeviceChoice.h"
#include "Result.h"

#include <ggml-backend.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mlrt {

class Weights;

// A loaded model's weights on a graphics device: uploaded once when the model loads, read by every graph
// the model computes there. Graphs find them by the buffer of the weights they were built on, so a family
// builds its graphs as it does for the processor. When the device fails, the model goes on on the
// processor for good and says why.
class DeviceWeights {
public:
    // The weights' twins on the chosen device; an error when the device cannot hold them.
    static Result<std::shared_ptr<DeviceWeights>> upload(const Weights& weights, const VulkanDevice& device);
    // The device weights of a processor-side weight buffer, if its model runs on a device.
    static std::shared_ptr<DeviceWeights> of(ggml_backend_buffer_t weightBuffer);
    ~DeviceWeights();
    DeviceWeights(const DeviceWeights&) = delete;
    DeviceWeights& operator=(const DeviceWeights&) = delete;

    // The device's twin of a weight, or nothing for a tensor that is not one of the weights.
    ggml_tensor* twin(const ggml_tensor* weight) const;
    ggml_backend_t backend() const { return m_backend; }
    const VulkanDevice& device() const { return m_device; }
    // Computations on the device take turns: ggml's Vulkan backend is not shared across threads.
    std::mutex& turn() const;

    // Counts a computation on the device: how many came before it.
    long counted() { return m_computations++; }
    bool failed() const { return m_failed.load(); }
    // Sends every later computation to the processor and logs why; the first reason stays.
    void fail(const std::string& reason);
    // "Vulkan0 (llvmpipe ..., software)", or "the processor (reason)" once the device failed.
    std::string text() const;

private:
    DeviceWeights() = default;

    VulkanDevice m_device;
    ggml_backend_t m_backend = nullptr;
    ggml_backend_buffer_t m_source = nullptr;
    ggml_backend_buffer_t m_buffer = nullptr;
    ggml_context* m_context = nullptr;
    std::map<const ggml_tensor*, ggml_tensor*> m_twins;
    std::atomic<long> m_computations = 0;
    std::atomic<bool> m_failed = false;
    mutable std::mutex m_reasonMutex;
    std::string m_reason;
};

}
