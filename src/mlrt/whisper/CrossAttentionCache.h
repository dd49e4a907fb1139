#pragma once

#include "WhisperHyperParameters.h"

#include "mlrt/ComputeGraph.h"

#include "mlrt/MultiArray.h"
#include "mlrt/Result.h"
#include "mlrt/Weights.h"

#include <ggml-backend.h>
#include <ggml.h>

#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace mlrt {

// The decoder's cross-attention keys and values of the encoder outputs it has seen lately, so a decoded
// token costs one small pass instead of a projection of all 1500 frames. An encoder output is known by
// the memory it lives in, its layout and a sample of its values; outputs are never written in place.
// An entry whose encoder output is gone can never be asked for again: the next new output takes its
// memory, so decoding window after window keeps one entry and allocates nothing more. The entry and
// the encoder's working memory are never resident at once: the projection gives back the working memory
// beyond its own before the window is decoded, and an entry whose output is gone gives back its pages
// when the next window's graphs take their turn.
class CrossAttentionCache {
public:
    // Keys [d, frames] scaled as the decoder reads them and values [frames, d], both f16, per layer; the
    // values of layers that attend fused lie as the keys do, [d, frames].
    struct Entry {
        std::vector<ggml_tensor*> keys;
        std::vector<ggml_tensor*> values;
        ~Entry();

    private:
        friend class CrossAttentionCache;
        std::mutex mutex;
        bool ready = false;
        ggml_context* context = nullptr;
        ggml_backend_buffer_t buffer = nullptr;
        uint64_t storage = 0;
        const void* data = nullptr;
        std::vector<int64_t> strides;
        uint64_t fingerprint = 0;
        std::weak_ptr<const void> source;
    };

    CrossAttentionCache(WhisperHyperParameters parameters, std::shared_ptr<Weights> weights, int threads);
    ~CrossAttentionCache();
    CrossAttentionCache(const CrossAttentionCache&) = delete;
    CrossAttentionCache& operator=(const CrossAttentionCache&) = delete;

    Result<std::shared_ptr<Entry>> entryFor(const MultiArray& encoderOutput);

private:
    static constexpr size_t capacity = 4;

    // The projection graph, built once: its outputs are written into whichever entry it is bound to.
    struct Projection {
        ComputeGraph graph;
        ggml_tensor* embeds = nullptr;
        std::vector<ggml_tensor*> keys;
        std::vector<ggml_tensor*> values;
        // The encoder output when it is not a contiguous half array; left untouched, it takes no memory.
        std::unique_ptr<uint16_t[]> scratch;
        explicit Projection(std::shared_ptr<GraphMemory> memory) : graph(std::move(memory)) {}
    };

    // A new entry for the output, in the memory of one whose output is gone when there is one.
    std::shared_ptr<Entry> admit(const MultiArray& encoderOutput, uint64_t fingerprint);
    Status compute(Entry& entry, const MultiArray& encoderOutput);
    Status allocate(Entry& entry) const;
    Result<std::unique_ptr<Projection>> buildProjection() const;
    // The pages of entries whose encoder output is gone and that no prediction holds.
    void releaseUnwanted();

    WhisperHyperParameters m_parameters;
    std::shared_ptr<Weights> m_weights;
    int m_threads;
    std::mutex m_mutex;
    std::list<std::shared_ptr<Entry>> m_entries; // most recent first
    std::mutex m_projectionMutex;
    std::unique_ptr<Projection> m_projection;
    std::shared_ptr<GraphMemory> m_memory; // the projection's, shared with the encoder
    std::shared_ptr<const std::function<void()>> m_release; // run by m_memory at each new turn
};

}
