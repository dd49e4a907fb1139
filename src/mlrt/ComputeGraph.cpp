/*
 * Builds a ggml graph whose tensors get their addresses from a GraphMemory, which may be shared
 * with other graphs. The order is: create inputs and operations in context(), call finish() once,
 * then for each run claim(), write the inputs, compute() and read the outputs before letting the
 * lock go. Placement can change at each claim, so a tensor's address must not be kept from one run
 * to the next.
 */
#include "ComputeGraph.h"

namespace mlrt {

namespace {

// Sizes both the context's tensor headers and the graph, so inputs, weights created here, views
// and operations all draw on it.
constexpr size_t maxNodes = 8192;

Error outOfMemory()
{
    return Error{Error::Code::outOfMemory, "Out of memory for a prediction's working buffers"};
}

}

// m_ownMemory is declared before m_memory and so is set first; the reference then binds to a live
// object.
ComputeGraph::ComputeGraph(int threads) : m_ownMemory(std::make_shared<GraphMemory>(threads)), m_memory(*m_ownMemory)
{
    start();
}

ComputeGraph::ComputeGraph(std::shared_ptr<GraphMemory> memory) : m_ownMemory(std::move(memory)), m_memory(*m_ownMemory)
{
    start();
}

// m_ownMemory stays null here, so the caller's memory must outlive the graph, whose destructor
// still uses it.
ComputeGraph::ComputeGraph(GraphMemory& memory) : m_memory(memory)
{
    start();
}

void ComputeGraph::start()
{
    // The final true is no_alloc: the context holds just headers, and tensor data stays null until
    // it is placed or bound.
    ggml_init_params params{ggml_tensor_overhead() * maxNodes + ggml_graph_overhead_custom(maxNodes, false), nullptr, true};
    m_context = ggml_init(params);
    m_graph = ggml_new_graph_custom(m_context, maxNodes, false);
}

ComputeGraph::~ComputeGraph()
{
    // The graph object lives in the context, so the memory has to forget it before the context is
    // freed.
    m_memory.forget(m_graph);
    ggml_free(m_context);
}

ggml_tensor* ComputeGraph::input(ggml_type type, std::initializer_list<int64_t> ne, const char* name)
{
    ggml_tensor* tensor = ggml_new_tensor(m_context, type, int(ne.size()), ne.begin());
    ggml_set_name(tensor, name);
    ggml_set_input(tensor);
    return tensor;
}

Status ComputeGraph::finish(const std::vector<ggml_tensor*>& outputs)
{
    for (ggml_tensor* output : outputs) {
        ggml_set_output(output);
        ggml_build_forward_expand(m_graph, output);
    }
    // A tensor that already has an address, such as an input bound before finish(), keeps it and
    // takes no room in the memory.
    for (ggml_tensor* tensor = ggml_get_first_tensor(m_context); tensor; tensor = ggml_get_next_tensor(m_context, tensor))
        if (!tensor->data)
            m_placed.push_back(tensor);
    m_grain = ThreadChoice::grainOf(m_graph);
    m_device = DeviceGraph::of(m_graph);
    std::lock_guard lock(m_memory.turn());
    if (!m_memory.place(m_graph, m_placed))
        return outOfMemory();
    return {};
}

Result<std::unique_lock<std::mutex>> ComputeGraph::claim()
{
    std::unique_lock lock(m_memory.turn());
    // On failure the local lock is released on return; on success it moves to the caller, still
    // held.
    if (!m_memory.place(m_graph, m_placed))
        return outOfMemory();
    return lock;
}

Status ComputeGraph::compute()
{
    if (!m_memory.holds(m_graph))
        return Error{Error::Code::invalidInput, "A graph was computed while another held its memory"};
    // Views take their address when the graph is allocated; bound inputs may have moved since.
    for (int i = 0; i < ggml_graph_n_nodes(m_graph); ++i) {
        ggml_tensor* node = ggml_graph_node(m_graph, i);
        // ggml points view_src at the underlying tensor even for a view of a view, with the
        // offsets added up, so one pass is enough.
        if (node->view_src)
            node->data = static_cast<char*>(node->view_src->data) + node->view_offs;
    }
    m_memory.chooseThreads(m_grain);
    if (m_device && !m_device->weights().failed()) {
        const Status onDevice = m_device->compute(m_graph, m_memory.backend());
        if (onDevice)
            return {};
        // A device failure is not returned: it is recorded on the weights, and this same call goes
        // on to the CPU backend below.
        m_device->weights().fail(onDevice.error().message);
    }
    if (ggml_backend_graph_compute(m_memory.backend(), m_graph) != GGML_STATUS_SUCCESS)
        return Error{Error::Code::outOfMemory, "The prediction could not be computed"};
    return {};
}

const char* ComputeGraph::backendName() const
{
    return ggml_backend_name(m_memory.backend());
}

}
