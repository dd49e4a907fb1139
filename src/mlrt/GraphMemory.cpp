#include "GraphMemory.h"

#include "CpuBackend.h"
#include "ThreadCap.h"

#include <map>

namespace mlrt {

GraphMemory::GraphMemory(int threads)
    : m_backend(CpuBackend::required().create(threads)), m_allocator(ggml_gallocr_new(ggml_backend_get_default_buffer_type(m_backend))),
      m_threads(threads)
{
}

std::shared_ptr<GraphMemory> GraphMemory::shared(int threads)
{
    static std::mutex mutex;
    static std::map<int, std::weak_ptr<GraphMemory>> memories;
    std::lock_guard lock(mutex);
    std::weak_ptr<GraphMemory>& known = memories[threads];
    std::shared_ptr<GraphMemory> memory = known.lock();
    if (!memory) {
        memory = std::make_shared<GraphMemory>(threads);
        known = memory;
    }
    return memory;
}

void GraphMemory::chooseThreads(ThreadChoice::Grain grain)
{
    CpuBackend::required().setThreads(m_backend, ThreadChoice::threadsFor(ThreadCap::applied(m_threads), grain));
}

bool GraphMemory::place(ggml_cgraph* graph, const std::vector<ggml_tensor*>& placed)
{
    if (m_holder == graph)
        return true;
    m_holder = nullptr;
    for (ggml_tensor* tensor : placed) {
        tensor->data = nullptr;
        tensor->buffer = nullptr;
    }
    // The allocator keeps the plan of the graph placed last; another graph needs its own, and the
    // buffer grows when this one needs more.
    if (!m_allocator || !ggml_gallocr_reserve(m_allocator, graph) || !ggml_gallocr_alloc_graph(m_allocator, graph))
        return false;
    m_holder = graph;
    return true;
}

void GraphMemory::forget(const ggml_cgraph* graph)
{
    std::lock_guard lock(m_turn);
    if (m_holder == graph)
        m_holder = nullptr;
}

GraphMemory::~GraphMemory()
{
    if (m_allocator)
        ggml_gallocr_free(m_allocator);
    ggml_backend_free(m_backend);
}

}
