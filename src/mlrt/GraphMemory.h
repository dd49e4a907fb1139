#pragma once

#include <ggml-alloc.h>
#include <ggml-backend.h>

#include "ThreadChoice.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mlrt {

// A CPU backend and the working memory its graphs are placed in. A ComputeGraph normally owns one;
// a family whose graph changes shape with every request keeps one from graph to graph instead, so
// that its large buffers are not mapped and faulted in afresh each time (they only ever grow).
// Graphs that always run one after another (a window's mel, encoder and cross-attention projection)
// share one, sized to the largest of them, and take turns: each is placed anew when another ran last.
class GraphMemory {
public:
    explicit GraphMemory(int threads);
    ~GraphMemory();
    GraphMemory(const GraphMemory&) = delete;
    GraphMemory& operator=(const GraphMemory&) = delete;

    // The process's memory for graphs of that thread count that take turns.
    static std::shared_ptr<GraphMemory> shared(int threads);

    ggml_backend_t backend() const { return m_backend; }
    ggml_gallocr_t allocator() const { return m_allocator; }
    // Before each graph: the thread count this was made with, or fewer under the calling thread's ThreadCap or
    // while other programs keep the cores busy.
    void chooseThreads(ThreadChoice::Grain grain);

    // Held by the graph whose tensors lie in the memory, from writing its inputs to reading its outputs.
    std::mutex& turn() { return m_turn; }
    // Places the graph's tensors unless it was the last placed here; `placed` are the tensors this
    // memory gave an address, which lose it first. Call with turn() held.
    bool place(ggml_cgraph* graph, const std::vector<ggml_tensor*>& placed);
    bool holds(const ggml_cgraph* graph) const { return m_holder.load() == graph; }
    void forget(const ggml_cgraph* graph);

    // For a stretch in which no larger graph runs here: the pages beyond the `placed` tensors of the
    // graph placed last go back, and the next larger graph faults them in again. Call with turn() held.
    void releaseBeyond(const std::vector<ggml_tensor*>& placed);
    // Runs `release`, for as long as it lives, whenever a graph is placed anew, before it is: memory that
    // results of these graphs keep between turns gives its pages back once nothing wants it, so it is not
    // resident beside the largest graph. `release` runs with turn() held; drop it only while holding turn().
    void onNewTurn(std::weak_ptr<const std::function<void()>> release);
    // Gives the whole pages in [data, data + bytes) back to the system; they read as zeros when next touched.
    static void releasePages(void* data, size_t bytes);

private:
    ggml_backend_t m_backend = nullptr;
    ggml_gallocr_t m_allocator = nullptr;
    int m_threads = 1;
    std::mutex m_turn;
    std::atomic<const ggml_cgraph*> m_holder = nullptr;
    std::vector<std::weak_ptr<const std::function<void()>>> m_releases;
};

}
