#pragma once

#include "AsyncChannel.h"
#include "StreamingAsrConfig.h"
#include "StreamingModelLoader.h"
#include "StreamingTranscriptionUpdate.h"
#include "StreamingUpdateStream.h"

#include "marlowave/ASRConfig.h"
#include "marlowave/ASRResult.h"
#include "marlowave/AppLogger.h"
#include "marlowave/AsrManager.h"
#include "marlowave/AsrModels.h"
#include "marlowave/AudioBuffer.h"
#include "marlowave/AudioConverter.h"
#include "marlowave/AudioSource.h"
#include "marlowave/Result.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace marlowave {

// Transcribes one live source while its audio arrives: buffers of any format are converted to 16 kHz
// mono, cut into overlapping windows (left context, centre chunk, right context) and decoded one after
// another on a recognition thread; each window publishes an update, and window texts move from volatile
// to confirmed once one arrives confidently with enough audio behind it.
//
// Every operation may be called from any thread. Windows are decoded with no lock held on the texts, so
// reading them never waits for a decode; reset and recovery wait for the window in progress.
class StreamingAsrManager {
public:
    explicit StreamingAsrManager(StreamingAsrConfig config = StreamingAsrConfig::shortContext,
                                 ASRConfig recognitionConfig = ASRConfig::defaultConfig(),
                                 StreamingModelLoader loader = loadDefaultStreamingModels);
    // Stops the input and waits for the recognition thread.
    ~StreamingAsrManager();
    StreamingAsrManager(const StreamingAsrManager&) = delete;
    StreamingAsrManager& operator=(const StreamingAsrManager&) = delete;

    std::string volatileTranscript() const;
    std::string confirmedTranscript() const;
    AudioSource source() const;
    const StreamingAsrConfig& config() const { return m_config; }

    // Loads the model set with the loader, then starts on it.
    Status start(AudioSource source = AudioSource::microphone);
    Status startWithModels(const AsrModels& models, AudioSource source = AudioSource::microphone);
    // Never waits; buffers before the start wait for it, buffers after the input ended are dropped.
    void streamAudio(AudioBuffer buffer);
    // A new stream of updates; the earlier one gets no more.
    StreamingUpdateStream transcriptionUpdates();
    // Ends the input, waits until every buffer is decoded, and returns the whole text.
    Result<std::string> finish();
    Status reset();
    void cancel();

    // Told of each window whose decoding failed, on the recognition thread, before recovery; set before start.
    std::function<void(const Error&)> windowFailed;

private:
    using UpdateChannel = StreamingUpdateStream::Channel;
    // The producer end of the current update stream, which that stream clears when it ends.
    struct UpdateLink {
        std::mutex mutex;
        std::shared_ptr<UpdateChannel> current;
    };

    // Cuts the next window out of the buffer under the state lock and says how far the centre then
    // moves on, or gives nothing when no window is complete.
    using WindowCutter = std::function<std::optional<std::int64_t>(std::vector<float>& window, std::int64_t& windowStart)>;

    void runRecognition();
    void appendSamples(std::vector<float> samples);
    void flushRemaining();
    void decodeWindows(const WindowCutter& cut);
    // Copies [windowStart, windowEnd) out of the buffer; false when the buffer does not hold it.
    bool sliceLocked(std::int64_t windowStart, std::int64_t windowEnd, std::vector<float>& window) const;
    void trimLocked();
    std::int64_t streamEndLocked() const;
    void processWindow(const std::vector<float>& window, std::int64_t windowStart);
    void updateTranscriptsLocked(const ASRResult& result, double contextSeconds);
    void publish(StreamingTranscriptionUpdate update);
    void attemptErrorRecovery(const Error& error);
    void recoverDecoder();
    void stopInput();

    AppLogger m_logger;
    AudioConverter m_audioConverter;
    const StreamingAsrConfig m_config;
    const ASRConfig m_recognitionConfig;
    const StreamingModelLoader m_loader;
    AsyncChannel<AudioBuffer> m_input;
    std::shared_ptr<UpdateLink> m_updates = std::make_shared<UpdateLink>();
    std::atomic<bool> m_cancelled{false};

    // Held while a window is decoded and by everything else that uses the batch manager; taken before m_state.
    std::mutex m_work;
    mutable std::mutex m_state;
    std::shared_ptr<AsrManager> m_asrManager;
    AudioSource m_audioSource = AudioSource::microphone;
    std::vector<std::int64_t> m_accumulatedTokens;
    std::vector<float> m_sampleBuffer;
    std::int64_t m_bufferStartIndex = 0;
    std::int64_t m_nextWindowCenterStart = 0;
    std::string m_volatileTranscript;
    std::string m_confirmedTranscript;
    std::int64_t m_processedChunks = 0;

    std::mutex m_taskMutex;
    std::thread m_recognizer;
};

}
