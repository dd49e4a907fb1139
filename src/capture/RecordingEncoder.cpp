/*
 * Hands sound blocks from the caller to a worker thread through a queue guarded by m_mutex. Both
 * ways of ending go through stop, which joins the worker before the writer is touched from the
 * caller's thread, so the writer is never used by two threads at once.
 */
#include "RecordingEncoder.h"

Result<std::unique_ptr<RecordingEncoder>> RecordingEncoder::create(const QString& path,
                                                                   const QList<M4aWriter::TrackFormat>& tracks)
{
    Result<std::unique_ptr<M4aWriter>> writer = M4aWriter::create(path, tracks);
    if (!writer)
        return writer.error();
    return std::unique_ptr<RecordingEncoder>(new RecordingEncoder(std::move(writer).value(), tracks));
}

RecordingEncoder::RecordingEncoder(std::unique_ptr<M4aWriter> writer, QList<M4aWriter::TrackFormat> tracks)
    : m_writer(std::move(writer)), m_tracks(std::move(tracks))
{
    m_thread = std::thread([this] { run(); });
}

RecordingEncoder::~RecordingEncoder()
{
    if (!m_done)
        discard();
}

Status RecordingEncoder::write(int track, const float* interleaved, int frames, qint64 atUs)
{
    const std::size_t samples = std::size_t(frames) * std::size_t(m_tracks.value(track).channels);
    std::lock_guard lock(m_mutex);
    // A failure happens on the worker, so the caller learns of it at a later write or at finish.
    if (m_failure)
        return m_failure;
    m_blocks.push_back(Block{track, std::vector<float>(interleaved, interleaved + samples), frames, atUs});
    m_ready.notify_one();
    return std::nullopt;
}

void RecordingEncoder::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_ready.wait(lock, [this] { return !m_blocks.empty() || m_closed; });
        // Waking with an empty queue means it was closed; blocks still queued at closing are
        // written before the thread ends.
        if (m_blocks.empty())
            return;
        Block block = std::move(m_blocks.front());
        m_blocks.pop_front();
        // Encoding runs without the lock, so write can queue more blocks meanwhile.
        lock.unlock();
        Status failed = m_writer->write(block.track, block.interleaved.data(), block.frames, block.atUs);
        lock.lock();
        if (failed && !m_failure)
            m_failure = failed;
    }
}

void RecordingEncoder::stop(bool dropQueued)
{
    {
        std::lock_guard lock(m_mutex);
        if (dropQueued)
            m_blocks.clear();
        m_closed = true;
        m_ready.notify_one();
    }
    // A repeated stop finds the thread already joined and skips this.
    if (m_thread.joinable())
        m_thread.join();
    m_done = true;
}

Status RecordingEncoder::finish(qint64 endUs)
{
    stop(false);
    // The worker has ended, so its result can be read without the lock.
    if (m_failure)
        return m_failure;
    return m_writer->finish(endUs);
}

void RecordingEncoder::discard()
{
    stop(true);
    m_writer->discard();
}
