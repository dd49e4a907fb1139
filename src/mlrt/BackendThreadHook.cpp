#include "BackendThreadHook.h"

#include "ThreadChoice.h"

#include <ggml-backend-impl.h>

#include <algorithm>
#include <cstring>

namespace mlrt {

namespace {

using ProcAddress = void* (*)(ggml_backend_reg_t, const char*);
using GraphCompute = ggml_status (*)(ggml_backend_t, ggml_cgraph*);

ProcAddress originalProcAddress = nullptr;
ggml_backend_set_n_threads_t originalSetThreads = nullptr;
GraphCompute originalCompute = nullptr;

// The count the library last asked for on this thread: it sets it and computes on the same thread.
thread_local int requestedThreads = 0;
// The choosing job on this thread, if one is.
thread_local BackendThreadHook::Choosing* choosing = nullptr;

// Outside a choosing job the count asked for is set again, so a count chosen for an earlier graph never lingers.
ggml_status computeOnChosenThreads(ggml_backend_t backend, ggml_cgraph* graph)
{
    if (requestedThreads > 0)
        originalSetThreads(backend, choosing ? choosing->threadsFor(requestedThreads, graph) : requestedThreads);
    return originalCompute(backend, graph);
}

void rememberThreads(ggml_backend_t backend, int threads)
{
    requestedThreads = threads;
    if (backend->iface.graph_compute == originalCompute)
        backend->iface.graph_compute = computeOnChosenThreads;
    originalSetThreads(backend, threads);
}

void* procAddress(ggml_backend_reg_t registry, const char* name)
{
    if (std::strcmp(name, "ggml_backend_set_n_threads") == 0)
        return reinterpret_cast<void*>(rememberThreads);
    return originalProcAddress(registry, name);
}

}

void BackendThreadHook::install(ggml_backend_reg_t registry)
{
    if (!registry || registry->iface.get_proc_address == procAddress)
        return;
    originalProcAddress = registry->iface.get_proc_address;
    originalSetThreads = reinterpret_cast<ggml_backend_set_n_threads_t>(originalProcAddress(registry, "ggml_backend_set_n_threads"));
    if (!originalSetThreads)
        return;
    // Every backend of the device computes with the same function; one made here tells which.
    ggml_backend_t probe = ggml_backend_dev_init(ggml_backend_reg_dev_get(registry, 0), nullptr);
    if (!probe)
        return;
    originalCompute = probe->iface.graph_compute;
    ggml_backend_free(probe);
    registry->iface.get_proc_address = procAddress;
}

BackendThreadHook::Choosing::Choosing(int fineThreads) : m_fineThreads(std::max(fineThreads, 1)), m_previous(choosing)
{
    choosing = this;
}

BackendThreadHook::Choosing::~Choosing()
{
    choosing = m_previous;
}

int BackendThreadHook::Choosing::threadsFor(int requested, const ggml_cgraph* graph)
{
    const ThreadChoice::Grain grain = ThreadChoice::grainOf(graph);
    const int threads = grain == ThreadChoice::Grain::fine ? std::min(requested, m_fineThreads) : requested;
    m_tally.add(grain, requested, threads);
    return threads;
}

}
