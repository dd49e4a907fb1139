#pragma once

#include "AudioProcessor.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace sottovox {

// Captured buffers as a stream a consumer reads at its own pace; nothing is dropped. Ending the
// stream, or dropping it, stops the capture and clears the processor's callback.
class LiveSampleStream {
public:
    using Next = Result<std::optional<Samples>, WhisperError>;

    static std::unique_ptr<LiveSampleStream> make(const std::shared_ptr<AudioProcessor>& processor,
                                                  std::optional<std::uint32_t> inputDevice);
    ~LiveSampleStream();
    LiveSampleStream(const LiveSampleStream&) = delete;
    LiveSampleStream& operator=(const LiveSampleStream&) = delete;

    // The next buffer, waiting for it; nothing once the stream has ended; the error if capture never started.
    Next next();
    void finish();

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Samples> buffers;
        std::optional<WhisperError> error;
        bool finished = false;
    };
    explicit LiveSampleStream(const std::shared_ptr<AudioProcessor>& processor);

    std::weak_ptr<AudioProcessor> m_processor;
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
};

} // namespace sottovox
