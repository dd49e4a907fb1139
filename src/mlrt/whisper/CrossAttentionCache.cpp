#include "CrossAttentionCache.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/LargePages.h"
#include "mlrt/TensorCopy.h"
#include "mlrt/TransposedCopy.h"

#include <ggml-backend.h>

#include <cmath>
#include <cstring>

namespace mlrt {

namespace {

// FNV-1a over 256 evenly spread elements: cheap next to a decoder step, and with the storage identity
// enough to tell encoder outputs apart.
uint64_t fingerprintOf(const MultiArray& array)
{
    uint64_t hash = 1469598103934665603ull;
    const int64_t count = array.count();
    const size_t size = elementSize(array.type());
    for (int64_t k = 0; k < 256 && count > 0; ++k) {
        const int64_t offset = array.offsetOfElement(k * count / 256);
        unsigned char bytes[8] = {};
        std::memcpy(bytes, static_cast<const char*>(array.data()) + offset * int64_t(size), size);
        for (size_t b = 0; b < size; ++b)
            hash = (hash ^ bytes[b]) * 1099511628211ull;
    }
    return hash;
}

}

CrossAttentionCache::Entry::~Entry()
{
    if (buffer)
        ggml_backend_buffer_free(buffer);
    if (context)
        ggml_free(context);
}

CrossAttentionCache::CrossAttentionCache(WhisperHyperParameters parameters, std::shared_ptr<Weights> weights, int threads)
    : m_parameters(parameters), m_weights(std::move(weights)), m_threads(threads)
{
}

CrossAttentionCache::~CrossAttentionCache()
{
    // The memory runs the release only with its turn held, so none is under way once this holds it.
    if (m_memory) {
        std::lock_guard lock(m_memory->turn());
        m_release.reset();
    }
}

void CrossAttentionCache::releaseUnwanted()
{
    std::lock_guard lock(m_mutex);
    for (const std::shared_ptr<Entry>& entry : m_entries) {
        // Only this list holds it, and no output can ask for it again: its keys and values are dead. The
        // holders are counted first: `ready` is written by a holder under the entry's own lock.
        if (entry.use_count() != 1 || !entry->source.expired() || !entry->ready)
            continue;
        entry->ready = false;
        GraphMemory::releasePages(ggml_backend_buffer_get_base(entry->buffer), ggml_backend_buffer_get_size(entry->buffer));
    }
}

Result<std::shared_ptr<CrossAttentionCache::Entry>> CrossAttentionCache::entryFor(const MultiArray& encoderOutput)
{
    const uint64_t fingerprint = fingerprintOf(encoderOutput);
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            const Entry& known = **it;
            if (known.storage == encoderOutput.storageId() && known.data == encoderOutput.data() &&
                known.strides == encoderOutput.strides() && known.fingerprint == fingerprint) {
                entry = *it;
                m_entries.splice(m_entries.begin(), m_entries, it);
                break;
            }
        }
        if (!entry)
            entry = admit(encoderOutput, fingerprint);
    }
    std::lock_guard lock(entry->mutex);
    if (!entry->ready) {
        if (Status computed = compute(*entry, encoderOutput); !computed)
            return computed.error();
        entry->ready = true;
    }
    return entry;
}

std::shared_ptr<CrossAttentionCache::Entry> CrossAttentionCache::admit(const MultiArray& encoderOutput, uint64_t fingerprint)
{
    std::shared_ptr<Entry> entry;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!(*it)->source.expired()) {
            ++it;
            continue;
        }
        // Only this list holds it, so no prediction reads its memory any more.
        if (!entry && it->use_count() == 1)
            entry = *it;
        it = m_entries.erase(it);
    }
    if (!entry)
        entry = std::make_shared<Entry>();
    entry->ready = false;
    entry->storage = encoderOutput.storageId();
    entry->data = encoderOutput.data();
    entry->strides = encoderOutput.strides();
    entry->fingerprint = fingerprint;
    entry->source = encoderOutput.storageLifetime();
    m_entries.push_front(entry);
    if (m_entries.size() > capacity)
        m_entries.pop_back();
    return entry;
}

Status CrossAttentionCache::allocate(Entry& entry) const
{
    const int64_t layers = m_parameters.textLayers;
    ggml_init_params params{ggml_tensor_overhead() * size_t(2 * layers), nullptr, true};
    entry.context = ggml_init(params);
    for (int64_t layer = 0; layer < layers; ++layer) {
        entry.keys.push_back(ggml_new_tensor_2d(entry.context, GGML_TYPE_F16, m_parameters.textState, m_parameters.audioContext));
        const bool fused = m_parameters.crossAttentionFused(layer);
        entry.values.push_back(ggml_new_tensor_2d(entry.context, GGML_TYPE_F16, fused ? m_parameters.textState : m_parameters.audioContext,
                                                  fused ? m_parameters.audioContext : m_parameters.textState));
    }
    entry.buffer = ggml_backend_alloc_ctx_tensors_from_buft(entry.context, ggml_backend_cpu_buffer_type());
    if (!entry.buffer)
        return Error{Error::Code::outOfMemory, "Out of memory for the decoder's cross-attention cache"};
    LargePages::prefer(ggml_backend_buffer_get_base(entry.buffer), ggml_backend_buffer_get_size(entry.buffer));
    return {};
}

// Every layer's cross-attention keys and values of one encoder output. A fresh graph and working
// memory for each window would cost a CPU backend and tens of megabytes of new pages every time; it
// takes turns in the memory of the window's mel and encoder graphs, which are done by then.
Result<std::unique_ptr<CrossAttentionCache::Projection>> CrossAttentionCache::buildProjection() const
{
    auto p = std::make_unique<Projection>(m_memory);
    ggml_context* ctx = p->graph.context();
    const int64_t state = m_parameters.textState;
    const int64_t frames = m_parameters.audioContext;
    const float keyScale = std::pow(float(state / m_parameters.textHeads), -0.25f);
    p->embeds = p->graph.input(GGML_TYPE_F16, {frames, state}, "encoder_output_embeds");
    p->scratch = std::make_unique_for_overwrite<uint16_t[]>(size_t(frames * state));
    ComputeGraph::bind(p->embeds, p->scratch.get());
    // The encoder output as rows of channels: half for half weights, which then read it as it is
    // instead of converting it anew for every product, single precision for any other weights.
    ggml_tensor* rows[2] = {nullptr, nullptr};
    const auto rowsFor = [&](const ggml_tensor* weight) {
        const bool half = weight->type == GGML_TYPE_F16;
        if (!rows[half])
            rows[half] = TransposedCopy::of(ctx, p->embeds, half ? GGML_TYPE_F16 : GGML_TYPE_F32);
        return rows[half];
    };
    std::vector<ggml_tensor*> writes;
    for (int64_t layer = 0; layer < m_parameters.textLayers; ++layer) {
        const std::string prefix = "decoder.blocks." + std::to_string(layer) + ".cross_attn";
        const bool fused = m_parameters.crossAttentionFused(layer);
        p->keys.push_back(p->graph.input(GGML_TYPE_F16, {state, frames}, "cross_keys"));
        p->values.push_back(p->graph.input(GGML_TYPE_F16, {fused ? state : frames, fused ? frames : state}, "cross_values"));
        ComputeGraph::bind(p->keys.back(), p->scratch.get());
        ComputeGraph::bind(p->values.back(), p->scratch.get());
        ggml_tensor* keyWeight = m_weights->get(prefix + ".key.weight");
        ggml_tensor* key = ggml_scale(ctx, ggml_mul_mat(ctx, keyWeight, rowsFor(keyWeight)), keyScale);
        ggml_tensor* weight = m_weights->get(prefix + ".value.weight");
        ggml_tensor* bias = m_weights->get(prefix + ".value.bias");
        ggml_tensor* value = nullptr;
        if (fused) {
            value = ggml_add(ctx, ggml_mul_mat(ctx, weight, rowsFor(weight)), bias);
        } else if (weight->type == GGML_TYPE_F16) {
            // Values laid frames-innermost come straight out of the product with its factors swapped,
            // so no transposed write scatters them.
            value = ggml_add(ctx, ggml_mul_mat(ctx, rowsFor(weight), weight), ggml_reshape_2d(ctx, bias, 1, state));
        } else {
            value = ggml_transpose(ctx, ggml_add(ctx, ggml_mul_mat(ctx, weight, rowsFor(weight)), bias));
        }
        writes.push_back(ggml_cpy(ctx, key, p->keys.back()));
        writes.push_back(ggml_cpy(ctx, value, p->values.back()));
    }
    if (Status finished = p->graph.finish(writes); !finished)
        return finished.error();
    return p;
}

Status CrossAttentionCache::compute(Entry& entry, const MultiArray& encoderOutput)
{
    if (!entry.buffer)
        if (Status allocated = allocate(entry); !allocated)
            return allocated;
    std::lock_guard lock(m_projectionMutex);
    if (!m_projection) {
        m_memory = GraphMemory::shared(m_threads);
        Result<std::unique_ptr<Projection>> built = buildProjection();
        if (!built)
            return built.error();
        m_projection = std::move(built.value());
        m_release = std::make_shared<const std::function<void()>>([this] { releaseUnwanted(); });
        m_memory->onNewTurn(m_release);
    }
    Projection& p = *m_projection;
    Result<std::unique_lock<std::mutex>> claimed = p.graph.claim();
    if (!claimed)
        return claimed.error();
    if (encoderOutput.type() == ElementType::float16 && encoderOutput.isContiguous()) {
        ComputeGraph::bind(p.embeds, encoderOutput.data());
    } else {
        TensorCopy::toBuffer(encoderOutput, p.scratch.get(), GGML_TYPE_F16);
        ComputeGraph::bind(p.embeds, p.scratch.get());
    }
    for (size_t layer = 0; layer < p.keys.size(); ++layer) {
        ComputeGraph::bind(p.keys[layer], entry.keys[layer]->data);
        ComputeGraph::bind(p.values[layer], entry.values[layer]->data);
    }
    // The encoder's pages beyond the projection's go back before the keys and values are written, and
    // stay away while the window is decoded: no larger graph runs here until the next window's encoder.
    p.graph.releaseMemoryBeyond();
    return p.graph.compute();
}

}
