#pragma once

#include <ggml-alloc.h>
#include <ggml-backend.h>

#include "ThreadChoice.h"

namespace mlrt {

// A CPU backend and the working memory its graphs are placed in. A ComputeGraph normally owns one;
// a family whose graph changes shape with every request keeps one from graph to graph instead, so
// that its large buffers are not mapped and faulted in afresh each time (they only ever grow).
class GraphMemory {
public:
    explicit GraphMemory(int threads);
    ~GraphMemory();
    GraphMemory(const GraphMemory&) = delete;
    GraphMemory& operator=(const GraphMemory&) = delete;

    ggml_backend_t backend() const { return m_backend; }
    ggml_gallocr_t allocator() const { return m_allocator; }
    // Before each graph: the thread count this was made with, or fewer while other programs keep the cores busy.
    void chooseThreads(ThreadChoice::Grain grain);

private:
    ggml_backend_t m_backend = nullptr;
    ggml_gallocr_t m_allocator = nullptr;
    int m_threads = 1;
};

}
