#pragma once

#include "OfflineResult.h"
#include "SegmentationChunk.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace marlowave {

// The unbounded hand-over of chunks from the segmentation thread to the embedding thread. The
// producer finishes it, with or without a failure; the consumer may leave it early.
class SegmentationChunkChannel {
public:
    // Queues the chunk; true when the consumer has left, so nothing more needs sending.
    bool yield(SegmentationChunk chunk);
    // No chunk follows; a failure reaches the consumer after the chunks already queued.
    void finish(OfflineStatus failure = std::nullopt);
    // The consumer is gone; later chunks are dropped.
    void terminate();

    // The next chunk, nothing at the end, or the producer's failure. A stop request while waiting
    // ends the wait with a cancellation.
    OfflineResult<std::optional<SegmentationChunk>> next(std::stop_token stop = {});

private:
    std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<SegmentationChunk> m_chunks;
    OfflineStatus m_failure;
    bool m_finished = false;
    bool m_terminated = false;
};

}
