#pragma once

#include "DeviceGraph.h"
#include "GraphMemory.h"
#include "Result.h"

#include <ggml.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mlrt {

// One ggml graph with its own tensors, memory and CPU backend. A family builds it once and computes it
// many times, only rewriting its inputs, so a prediction costs no graph building. A graph over the weights
// of a model on a graphics device computes there, and on the processor from the computation the device
// failed in onwards.
class ComputeGraph {
public:
    explicit ComputeGraph(int threads);
    // Placed in memory the caller keeps, and computed with its backend.
    explicit ComputeGraph(GraphMemory& memory);
    // Placed in memory it shares with graphs that run at other times; see claim().
    explicit ComputeGraph(std::shared_ptr<GraphMemory> memory);
    ~ComputeGraph();
    ComputeGraph(const ComputeGraph&) = delete;
    ComputeGraph& operator=(const ComputeGraph&) = delete;

    ggml_context* context() const { return m_context; }
    // A tensor the caller writes before each compute.
    ggml_tensor* input(ggml_type type, std::initializer_list<int64_t> ne, const char* name);
    // Marks the results and places every tensor that has no memory yet.
    Status finish(const std::vector<ggml_tensor*>& outputs);
    // Points an input at memory the caller owns; compute() moves every view of it along.
    static void bind(ggml_tensor* tensor, const void* data) { tensor->data = const_cast<void*>(data); }
    // Hold the lock from writing the inputs until the outputs are read: on shared memory, it places this
    // graph's tensors again when another graph ran last, and keeps the others out meanwhile.
    Result<std::unique_lock<std::mutex>> claim();
    // On shared memory, only while claimed.
    Status compute();
    // While claimed, before a stretch in which no larger graph runs: the memory's pages beyond this
    // graph's tensors go back.
    void releaseMemoryBeyond() { m_memory.releaseBeyond(m_placed); }
    const char* backendName() const;

private:
    void start();

    std::shared_ptr<GraphMemory> m_ownMemory;
    GraphMemory& m_memory;
    std::vector<ggml_tensor*> m_placed; // the tensors the memory gives an address
    ggml_context* m_context = nullptr;
    ggml_cgraph* m_graph = nullptr;
    ThreadChoice::Grain m_grain = ThreadChoice::Grain::fine;
    std::unique_ptr<DeviceGraph> m_device;
};

}
