/*
 * Passes segmentation chunks between threads through a queue guarded by one mutex. yield adds
 * chunks, next waits for them, and finish marks the end, with the first call deciding the outcome.
 * After terminate, yield drops chunks and answers true.
 */
#include "SegmentationChunkChannel.h"

namespace marlowave {

bool SegmentationChunkChannel::yield(SegmentationChunk chunk)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_terminated)
            return true;
        if (m_finished)
            return false;
        m_chunks.push_back(std::move(chunk));
    }
    m_ready.notify_one();
    return false;
}

void SegmentationChunkChannel::finish(OfflineStatus failure)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        m_failure = std::move(failure);
    }
    m_ready.notify_all();
}

void SegmentationChunkChannel::terminate()
{
    std::lock_guard lock(m_mutex);
    m_terminated = true;
    m_chunks.clear();
}

OfflineResult<std::optional<SegmentationChunk>> SegmentationChunkChannel::next(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    // The wait returns its condition even after a stop, so queued chunks are still delivered
    // first, then the failure or the empty end value.
    if (!m_ready.wait(lock, stop, [this] { return !m_chunks.empty() || m_finished; }))
        return OfflineFailure::cancelled();
    if (!m_chunks.empty()) {
        SegmentationChunk chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        return std::optional<SegmentationChunk>(std::move(chunk));
    }
    if (m_failure)
        return *m_failure;
    return std::optional<SegmentationChunk>{};
}

}
