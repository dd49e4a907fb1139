/*
 * Turns the processor's capture callback into a blocking queue. The callback appends buffers under
 * the queue's mutex and next takes them out in order, sleeping while the queue is empty and
 * unfinished. Setting the finished flag makes later callbacks drop their samples and wakes waiting
 * readers.
 */
#include "LiveSampleStream.h"

namespace sottovox {

LiveSampleStream::LiveSampleStream(const std::shared_ptr<AudioProcessor>& processor) : m_processor(processor) {}

std::unique_ptr<LiveSampleStream> LiveSampleStream::make(const std::shared_ptr<AudioProcessor>& processor,
                                                         std::optional<std::uint32_t> inputDevice)
{
    std::unique_ptr<LiveSampleStream> stream(new LiveSampleStream(processor));
    // The callback shares ownership of the queue and never touches the stream, so a late call
    // stays valid after the stream is destroyed.
    auto queue = stream->m_queue;
    auto error = processor->startLiveCapture(inputDevice, [queue](const Samples& samples) {
        std::lock_guard lock(queue->mutex);
        if (queue->finished)
            return;
        queue->buffers.push_back(samples);
        queue->ready.notify_one();
    });
    if (error) {
        std::lock_guard lock(queue->mutex);
        queue->error = std::move(error);
        queue->finished = true;
    }
    return stream;
}

LiveSampleStream::~LiveSampleStream()
{
    finish();
}

LiveSampleStream::Next LiveSampleStream::next()
{
    std::unique_lock lock(m_queue->mutex);
    m_queue->ready.wait(lock, [&] { return !m_queue->buffers.empty() || m_queue->finished; });
    // Buffers come before the error and the end, so samples queued before finish are still
    // delivered.
    if (!m_queue->buffers.empty()) {
        Samples samples = std::move(m_queue->buffers.front());
        m_queue->buffers.pop_front();
        return std::optional<Samples>(std::move(samples));
    }
    if (m_queue->error)
        return *std::exchange(m_queue->error, std::nullopt);
    return std::optional<Samples>();
}

void LiveSampleStream::finish()
{
    {
        std::lock_guard lock(m_queue->mutex);
        if (m_queue->finished && !m_queue->error)
            return;
        m_queue->finished = true;
        m_queue->ready.notify_all();
    }
    // The mutex is released by now, so a callback waiting for it can complete while the capture is
    // being stopped.
    if (auto processor = m_processor.lock()) {
        processor->setAudioBufferCallback(nullptr);
        processor->stopCapture();
    }
}

} // namespace sottovox
