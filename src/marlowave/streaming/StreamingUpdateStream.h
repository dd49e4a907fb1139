#pragma once

#include "AsyncChannel.h"
#include "StreamingTranscriptionUpdate.h"

#include <memory>
#include <optional>

namespace marlowave {

// The consumer's end of a streaming manager's updates. Stopping it, or letting it go, ends the stream.
class StreamingUpdateStream {
public:
    using Channel = AsyncChannel<StreamingTranscriptionUpdate>;

    explicit StreamingUpdateStream(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    StreamingUpdateStream(StreamingUpdateStream&&) noexcept = default;
    StreamingUpdateStream& operator=(StreamingUpdateStream&& other) noexcept
    {
        stop();
        m_channel = std::move(other.m_channel);
        return *this;
    }
    ~StreamingUpdateStream() { stop(); }

    // Waits for the next update; nothing once the stream has ended and every update was read.
    std::optional<StreamingTranscriptionUpdate> next() { return m_channel ? m_channel->next() : std::nullopt; }
    std::optional<StreamingTranscriptionUpdate> tryNext() { return m_channel ? m_channel->tryNext() : std::nullopt; }
    void stop()
    {
        if (m_channel)
            m_channel->terminate();
    }

private:
    std::shared_ptr<Channel> m_channel;
};

}
