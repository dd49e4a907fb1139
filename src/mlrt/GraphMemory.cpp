#include "GraphMemory.h"

#include "CpuBackend.h"

namespace mlrt {

GraphMemory::GraphMemory(int threads)
    : m_backend(CpuBackend::required().create(threads)), m_allocator(ggml_gallocr_new(ggml_backend_get_default_buffer_type(m_backend))),
      m_threads(threads)
{
}

void GraphMemory::chooseThreads(ThreadChoice::Grain grain)
{
    CpuBackend::required().setThreads(m_backend, ThreadChoice::threadsFor(m_threads, grain));
}

GraphMemory::~GraphMemory()
{
    if (m_allocator)
        ggml_gallocr_free(m_allocator);
    ggml_backend_free(m_backend);
}

}
