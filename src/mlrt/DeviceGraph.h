#pragma once

#include "DeviceWeights.h"
#include "Result.h"

#include <ggml-backend.h>
#include <ggml.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mlrt {

// A graph a family built for the processor, computed on its model's graphics device. Each computation
// copies the graph's structure onto the device's weights and lets ggml's scheduler run what the device
// supports there and the rest (the families' own kernels) on the processor. The graph's inputs are read
// where the family wrote or bound them, its outputs and whatever it writes into bound memory land where
// the family reads them, so a family cannot tell where it ran.
class DeviceGraph {
public:
    // Nothing when the graph reads no weights of a model on a device, or none of its weighted work runs there.
    static std::unique_ptr<DeviceGraph> of(ggml_cgraph* graph);
    ~DeviceGraph();
    DeviceGraph(const DeviceGraph&) = delete;
    DeviceGraph& operator=(const DeviceGraph&) = delete;

    // Computes the graph with the processor's backend beside the device's; an error when the device fails.
    Status compute(ggml_cgraph* graph, ggml_backend_t processor);
    DeviceWeights& weights() const { return *m_weights; }

private:
    explicit DeviceGraph(std::shared_ptr<DeviceWeights> weights) : m_weights(std::move(weights)) {}
    Status computeLocked(ggml_cgraph* graph, ggml_backend_t processor);

    std::shared_ptr<DeviceWeights> m_weights;
    ggml_backend_sched_t m_scheduler = nullptr;
    size_t m_schedulerSize = 0;
    std::vector<uint8_t> m_mirrorMemory;
};

}
