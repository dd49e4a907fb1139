#include "CrossAttentionCache.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/TensorCopy.h"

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
        if (!entry) {
            entry = std::make_shared<Entry>();
            entry->storage = encoderOutput.storageId();
            entry->data = encoderOutput.data();
            entry->strides = encoderOutput.strides();
            entry->fingerprint = fingerprint;
            m_entries.push_front(entry);
            if (m_entries.size() > capacity)
                m_entries.pop_back();
        }
    }
    std::lock_guard lock(entry->mutex);
    if (!entry->ready) {
        if (Status computed = compute(*entry, encoderOutput); !computed)
            return computed.error();
        entry->ready = true;
    }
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
    return {};
}

// Projects the encoder output through every layer's cross-attention key and value weights.
Status CrossAttentionCache::compute(Entry& entry, const MultiArray& encoderOutput) const
{
    if (!entry.buffer)
        if (Status allocated = allocate(entry); !allocated)
            return allocated;
    ComputeGraph graph(m_threads);
    ggml_context* ctx = graph.context();
    const int64_t state = m_parameters.textState;
    const int64_t frames = m_parameters.audioContext;
    const float keyScale = std::pow(float(state / m_parameters.textHeads), -0.25f);
    ggml_tensor* embeds = graph.input(GGML_TYPE_F16, {frames, state}, "encoder_output_embeds");
    ggml_tensor* x = ggml_cpy(ctx, ggml_transpose(ctx, embeds), ggml_new_tensor_2d(ctx, GGML_TYPE_F32, state, frames));
    std::vector<ggml_tensor*> writes;
    for (int64_t layer = 0; layer < m_parameters.textLayers; ++layer) {
        const std::string prefix = "decoder.blocks." + std::to_string(layer) + ".cross_attn";
        ggml_tensor* key = ggml_scale(ctx, ggml_mul_mat(ctx, m_weights->get(prefix + ".key.weight"), x), keyScale);
        ggml_tensor* value = ggml_add(ctx, ggml_mul_mat(ctx, m_weights->get(prefix + ".value.weight"), x),
                                      m_weights->get(prefix + ".value.bias"));
        writes.push_back(ggml_cpy(ctx, key, entry.keys[size_t(layer)]));
        if (!m_parameters.crossAttentionFused(layer))
            value = ggml_transpose(ctx, value);
        writes.push_back(ggml_cpy(ctx, value, entry.values[size_t(layer)]));
    }
    if (Status finished = graph.finish(writes); !finished)
        return finished;
    TensorCopy::toTensor(encoderOutput, embeds);
    return graph.compute();
}

}
