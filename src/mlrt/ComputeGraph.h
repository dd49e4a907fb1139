#pragma once

#include "GraphMemory.h"
#include "Result.h"

#include <ggml.h>

#include <memory>
#include <string>
#include <vector>

namespace mlrt {

// One ggml graph with its own tensors, memory and CPU backend. A family builds it once and computes it
// many times, only rewriting its inputs, so a prediction costs no graph building.
class ComputeGraph {
public:
    explicit ComputeGraph(int threads);
    // Placed in memory the caller keeps, and computed with its backend.
    explicit ComputeGraph(GraphMemory& memory);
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
    Status compute();
    const char* backendName() const;

private:
    void start();

    std::unique_ptr<GraphMemory> m_ownMemory;
    GraphMemory& m_memory;
    ggml_context* m_context = nullptr;
    ggml_cgraph* m_graph = nullptr;
    ThreadChoice::Grain m_grain = ThreadChoice::Grain::fine;
};

}
