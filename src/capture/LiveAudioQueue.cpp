/*
 * Passes blocks from a recording thread to a reading thread under one mutex, with a running total
 * of queued seconds deciding when old blocks are dropped.
 */
#include "capture/LiveAudioQueue.h"

#include <algorithm>
#include <iterator>

void LiveAudioQueue::push(LiveBlock block)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_queuedSeconds += block.seconds();
        m_blocks.push_back(std::move(block));
        // The newest block stays even if it alone exceeds the capacity, so a push to an open queue
        // leaves something to read.
        while (m_queuedSeconds > m_capacitySeconds && m_blocks.size() > 1) {
            m_queuedSeconds -= m_blocks.front().seconds();
            m_droppedSeconds[m_blocks.front().track] += m_blocks.front().seconds();
            m_blocks.pop_front();
        }
    }
    m_ready.notify_one();
}

std::vector<LiveBlock> LiveAudioQueue::takeAll(double& dropped)
{
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return !m_blocks.empty() || m_closed; });
    std::vector<LiveBlock> taken(std::make_move_iterator(m_blocks.begin()), std::make_move_iterator(m_blocks.end()));
    m_blocks.clear();
    m_queuedSeconds = 0;
    double most = 0;
    // With 2 seconds lost on one track and 3 on another, 3 are added.
    for (const auto& [track, seconds] : m_droppedSeconds)
        most = std::max(most, seconds);
    dropped += most;
    m_droppedSeconds.clear();
    return taken;
}

void LiveAudioQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
}
