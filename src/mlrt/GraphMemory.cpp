#include "GraphMemory.h"

#include <ggml-cpu.h>

namespace mlrt {

GraphMemory::GraphMemory(int threads)
    : m_backend(ggml_backend_cpu_init()), m_allocator(ggml_gallocr_new(ggml_backend_get_default_buffer_type(m_backend))), m_threads(threads)
{
    ggml_backend_cpu_set_n_threads(m_backend, threads);
}

void GraphMemory::chooseThreads(ThreadChoice::Grain grain)
{
    ggml_backend_cpu_set_n_threads(m_backend, ThreadChoice::threadsFor(m_threads, grain));
}

GraphMemory::~GraphMemory()
{
    if (m_allocator)
        ggml_gallocr_free(m_allocator);
    ggml_backend_free(m_backend);
}

}
