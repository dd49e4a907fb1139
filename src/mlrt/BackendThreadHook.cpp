#include "BackendThreadHook.h"

#include "ThreadChoice.h"

#include <ggml-backend-impl.h>

#include <cstring>

namespace mlrt {

namespace {

using ProcAddress = void* (*)(ggml_backend_reg_t, const char*);
using GraphCompute = ggml_status (*)(ggml_backend_t, ggml_cgraph*);

ProcAddress originalProcAddress = nullptr;
ggml_backend_set_n_threads_t originalSetThreads = nullptr;
GraphCompute originalCompute = nullptr;

// The count the library last asked for on this thread: it sets it and computes on the same thread.
thread_local int requested = 0;
thread_local bool choosing = false;

// Outside a choosing job the count asked for is set again, so a count chosen for an earlier graph never lingers.
ggml_status computeOnChosenThreads(ggml_backend_t backend, ggml_cgraph* graph)
{
    if (requested > 0) {
        const int threads = choosing ? ThreadChoice::threadsFor(requested, ThreadChoice::grainOf(graph)) : requested;
        originalSetThreads(backend, threads);
    }
    return originalCompute(backend, graph);
}

void rememberThreads(ggml_backend_t backend, int threads)
{
    requested = threads;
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

BackendThreadHook::Choosing::Choosing() : m_previous(choosing)
{
    choosing = true;
}

BackendThreadHook::Choosing::~Choosing()
{
    choosing = m_previous;
}

}
