#include "DeviceGraph.h"

#include "VulkanBackend.h"

#include <cstring>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mlrt {

namespace {

// The buffer bound inputs are said to lie in: their memory is the caller's, and only a host buffer tells
// the scheduler to read them on the processor.
ggml_backend_buffer_t hostBuffer()
{
    static char placeholder[64];
    static ggml_backend_buffer_t buffer = ggml_backend_cpu_buffer_from_ptr(placeholder, sizeof placeholder);
    return buffer;
}

const ggml_tensor* rootOf(const ggml_tensor* tensor)
{
    return tensor->view_src ? tensor->view_src : tensor;
}

// The graph's copy over the device's weights: weights (and views of them) read by work the device supports
// become their device twins; every other leaf is the family's own tensor, so inputs are read and bound
// memory written where the family has them. Copies are made children first from an explicit stack: a
// recurrence unrolled over thousands of frames is a chain far deeper than a thread's stack.
class Mirror {
public:
    Mirror(ggml_context* context, const DeviceWeights& weights) : m_context(context), m_weights(weights) {}

    ggml_tensor* of(ggml_tensor* tensor, bool deviceSide)
    {
        if (ggml_tensor* known = found(tensor, deviceSide))
            return known;
        std::vector<Pending> pending{{tensor, deviceSide}};
        while (!pending.empty()) {
            const Pending top = pending.back();
            if (found(top.tensor, top.deviceSide)) {
                pending.pop_back();
                continue;
            }
            const bool childSide = sideOfSources(top);
            const size_t before = pending.size();
            for (ggml_tensor* source : sources(top.tensor))
                if (!found(source, childSide))
                    pending.push_back({source, childSide});
            if (pending.size() == before) {
                pending.pop_back();
                copiesFor(top).emplace(top.tensor, copied(top.tensor, childSide));
            }
        }
        return found(tensor, deviceSide);
    }

    // The copy of a node that is neither a weight nor a view of one.
    ggml_tensor* made(const ggml_tensor* tensor) const
    {
        const auto found = m_nodes.find(tensor);
        return found == m_nodes.end() ? nullptr : found->second;
    }

private:
    struct Pending {
        ggml_tensor* tensor;
        bool deviceSide;
    };
    using Copies = std::unordered_map<const ggml_tensor*, ggml_tensor*>;

    bool onDevice(const ggml_tensor* tensor) const { return ggml_backend_supports_op(m_weights.backend(), tensor); }
    bool weighted(const ggml_tensor* tensor) const { return tensor->view_src && m_weights.twin(tensor->view_src); }

    // A view of a weight is copied once for each side; any other node once, on the side that computes it.
    Copies& copiesFor(const Pending& pending)
    {
        if (!weighted(pending.tensor))
            return m_nodes;
        return pending.deviceSide ? m_deviceViews : m_processorViews;
    }
    bool sideOfSources(const Pending& pending) const
    {
        return weighted(pending.tensor) ? pending.deviceSide : onDevice(pending.tensor);
    }

    // The tensor's twin, itself for a leaf, or its copy once made; nothing while it waits for its copy.
    ggml_tensor* found(ggml_tensor* tensor, bool deviceSide)
    {
        if (ggml_tensor* twin = m_weights.twin(tensor))
            return deviceSide ? twin : tensor;
        if (tensor->op == GGML_OP_NONE) {
            if (!tensor->buffer)
                tensor->buffer = hostBuffer();
            return tensor;
        }
        const Copies& copies = copiesFor({tensor, deviceSide});
        const auto copy = copies.find(tensor);
        return copy == copies.end() ? nullptr : copy->second;
    }

    // A cast names itself as its second source (ggml's convention for copies), which is no edge to follow.
    static std::vector<ggml_tensor*> sources(const ggml_tensor* tensor)
    {
        std::vector<ggml_tensor*> found;
        for (ggml_tensor* source : tensor->src)
            if (source && source != tensor)
                found.push_back(source);
        if (tensor->view_src)
            found.push_back(tensor->view_src);
        return found;
    }

    // Every source already has its copy.
    ggml_tensor* copied(ggml_tensor* tensor, bool deviceSide)
    {
        ggml_tensor* copy = ggml_new_tensor(m_context, tensor->type, GGML_MAX_DIMS, tensor->ne);
        std::memcpy(copy->nb, tensor->nb, sizeof copy->nb);
        copy->op = tensor->op;
        std::memcpy(copy->op_params, tensor->op_params, sizeof copy->op_params);
        copy->flags = tensor->flags;
        for (int i = 0; i < GGML_MAX_SRC; ++i)
            copy->src[i] = tensor->src[i] == tensor ? copy : tensor->src[i] ? found(tensor->src[i], deviceSide) : nullptr;
        if (tensor->view_src) {
            copy->view_src = found(tensor->view_src, deviceSide);
            copy->view_offs = tensor->view_offs;
        }
        ggml_set_name(copy, tensor->name);
        return copy;
    }

    ggml_context* m_context;
    const DeviceWeights& m_weights;
    Copies m_nodes;
    Copies m_deviceViews;
    Copies m_processorViews;
};

std::shared_ptr<DeviceWeights> weightsRead(ggml_cgraph* graph)
{
    for (int i = 0; i < ggml_graph_n_nodes(graph); ++i) {
        const ggml_tensor* node = ggml_graph_node(graph, i);
        for (int s = 0; s < GGML_MAX_SRC; ++s)
            if (std::shared_ptr<DeviceWeights> weights = node->src[s] ? DeviceWeights::of(rootOf(node->src[s])->buffer) : nullptr)
                return weights;
    }
    return nullptr;
}

// Whether the device computes any of the graph's work on weights; a graph of the families' own kernels
// alone gains nothing from it.
bool deviceWorkIn(ggml_cgraph* graph, const DeviceWeights& weights)
{
    for (int i = 0; i < ggml_graph_n_nodes(graph); ++i) {
        const ggml_tensor* node = ggml_graph_node(graph, i);
        if (node->view_src)
            continue;
        for (int s = 0; s < GGML_MAX_SRC; ++s)
            if (node->src[s] && weights.twin(rootOf(node->src[s])) && ggml_backend_supports_op(weights.backend(), node))
                return true;
    }
    return false;
}

size_t leafCount(ggml_cgraph* graph)
{
    std::unordered_set<const ggml_tensor*> leafs;
    for (int i = 0; i < ggml_graph_n_nodes(graph); ++i) {
        const ggml_tensor* node = ggml_graph_node(graph, i);
        for (int s = 0; s < GGML_MAX_SRC; ++s)
            if (node->src[s] && node->src[s]->op == GGML_OP_NONE)
                leafs.insert(node->src[s]);
    }
    return leafs.size();
}

Error failure(const DeviceWeights& weights, const std::string& what)
{
    const VulkanDevice& device = weights.device();
    return Error{Error::Code::backendUnavailable, device.name + " (" + device.description + ") " + what};
}

}

std::unique_ptr<DeviceGraph> DeviceGraph::of(ggml_cgraph* graph)
{
    std::shared_ptr<DeviceWeights> weights = weightsRead(graph);
    if (!weights || !deviceWorkIn(graph, *weights))
        return nullptr;
    return std::unique_ptr<DeviceGraph>(new DeviceGraph(std::move(weights)));
}

DeviceGraph::~DeviceGraph()
{
    if (m_scheduler)
        ggml_backend_sched_free(m_scheduler);
}

Status DeviceGraph::compute(ggml_cgraph* graph, ggml_backend_t processor)
{
    std::lock_guard lock(m_weights->turn());
    if (Status injected = VulkanBackend::computing(m_weights->device(), m_weights->counted()); !injected)
        return injected;
    try {
        return computeLocked(graph, processor);
    } catch (const std::exception& exception) {
        // ggml's Vulkan backend throws the driver's errors: a lost device, no device memory left.
        return failure(*m_weights, std::string("failed mid-prediction: ") + exception.what());
    }
}

Status DeviceGraph::computeLocked(ggml_cgraph* graph, ggml_backend_t processor)
{
    const int nodes = ggml_graph_n_nodes(graph);
    // Views of weights may be copied once for each side.
    const size_t size = size_t(nodes) * 2 + leafCount(graph) + 16;
    const size_t bytes = ggml_tensor_overhead() * size + ggml_graph_overhead_custom(size, false);
    if (m_mirrorMemory.size() < bytes)
        m_mirrorMemory.resize(bytes);
    ggml_context* context = ggml_init({m_mirrorMemory.size(), m_mirrorMemory.data(), true});
    ggml_cgraph* mirrored = ggml_new_graph_custom(context, size, false);
    Mirror mirror(context, *m_weights);
    for (int i = 0; i < nodes; ++i)
        ggml_build_forward_expand(mirrored, mirror.of(ggml_graph_node(graph, i), true));

    if (!m_scheduler || m_schedulerSize < 2 * size) {
        if (m_scheduler)
            ggml_backend_sched_free(m_scheduler);
        ggml_backend_t backends[] = {m_weights->backend(), processor};
        m_schedulerSize = 2 * size;
        m_scheduler = ggml_backend_sched_new(backends, nullptr, 2, m_schedulerSize, false, false);
    }
    ggml_backend_sched_reset(m_scheduler);
    Status outcome;
    if (!ggml_backend_sched_alloc_graph(m_scheduler, mirrored))
        outcome = failure(*m_weights, "has no room for a prediction's working buffers");
    else if (ggml_backend_sched_graph_compute(m_scheduler, mirrored) != GGML_STATUS_SUCCESS)
        outcome = failure(*m_weights, "failed mid-prediction");
    else
        for (int i = 0; i < nodes; ++i) {
            ggml_tensor* node = ggml_graph_node(graph, i);
            const ggml_tensor* copy = mirror.made(node);
            if ((node->flags & GGML_TENSOR_FLAG_OUTPUT) && copy && copy->data != node->data)
                ggml_backend_tensor_get(copy, node->data, 0, ggml_nbytes(node));
        }
    ggml_backend_sched_reset(m_scheduler);
    ggml_free(context);
    return outcome;
}

}
