/*
 * Lets several compute graphs take turns in one CPU backend and one allocator buffer. A caller
 * holds turn() while it places and uses its graph, and m_holder tells place whether that graph's
 * addresses are still current. Between turns, pages can go back to the system while the address
 * range stays mapped.
 */
#include "GraphMemory.h"

#include "CpuBackend.h"
#include "LargePages.h"
#include "ThreadCap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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
    // Weak pointers let the memory go with its last user; the next call then fills the entry
    // again. The lock spans creation, so simultaneous callers get the same instance.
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
    // Cleared first, so that a failure below leaves no graph marked as placed.
    m_holder = nullptr;
    std::erase_if(m_releases, [](const std::weak_ptr<const std::function<void()>>& release) {
        const std::shared_ptr<const std::function<void()>> live = release.lock();
        if (live)
            (*live)();
        return !live;
    });
    // ggml's allocator treats a tensor with a data pointer as already allocated and would leave it
    // at its old address.
    for (ggml_tensor* tensor : placed) {
        tensor->data = nullptr;
        tensor->buffer = nullptr;
    }
    // The allocator keeps the plan of the graph placed last; another graph needs its own, and the
    // buffer grows when this one needs more.
    if (!m_allocator || !ggml_gallocr_reserve(m_allocator, graph) || !ggml_gallocr_alloc_graph(m_allocator, graph))
        return false;
    for (const ggml_tensor* tensor : placed)
        if (tensor->buffer) {
            LargePages::prefer(ggml_backend_buffer_get_base(tensor->buffer), ggml_backend_buffer_get_size(tensor->buffer));
            break;
        }
    m_holder = graph;
    return true;
}

// Finds the highest end among the placed tensors: if that is 5 MB into an 8 MB buffer, the last 3
// MB are released.
void GraphMemory::releaseBeyond(const std::vector<ggml_tensor*>& placed)
{
    ggml_backend_buffer_t buffer = nullptr;
    char* end = nullptr;
    for (const ggml_tensor* tensor : placed)
        if (tensor->buffer && tensor->data) {
            buffer = tensor->buffer;
            end = std::max(end, static_cast<char*>(tensor->data) + ggml_nbytes(tensor));
        }
    if (!buffer)
        return;
    char* base = static_cast<char*>(ggml_backend_buffer_get_base(buffer));
    releasePages(end, size_t(base + ggml_backend_buffer_get_size(buffer) - end));
}

// Takes the turn itself, so calling it with turn() held would deadlock.
void GraphMemory::onNewTurn(std::weak_ptr<const std::function<void()>> release)
{
    std::lock_guard lock(m_turn);
    m_releases.push_back(std::move(release));
}

void GraphMemory::releasePages(void* data, size_t bytes)
{
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // Rounds inwards to spare neighbouring data: with 4096-byte pages, 10000 bytes at address 5000
    // release only 8192 to 12288.
    const uintptr_t begin = (uintptr_t(data) + page - 1) / page * page;
    const uintptr_t end = (uintptr_t(data) + bytes) / page * page;
    // Advice only: memory whose pages stay is still correct.
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// Needed before a graph is freed: a new graph at the same address would otherwise pass for the one
// already placed.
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
