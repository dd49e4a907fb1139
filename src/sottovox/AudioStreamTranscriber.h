#pragma once

#include "AudioProcessing.h"
#include "DecodingOptions.h"
#include "TranscribeTask.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sottovox {

// Transcribes the microphone while it records: polls the growing capture, waits while less than a second of
// new audio (or, with the energy gate, no voice) has come in, re-transcribes from the end of the last
// confirmed segment, and keeps all but the last few segments of each result as confirmed. Its operations
// run one at a time; every change of a state field is reported with the state before and after it.
class AudioStreamTranscriber {
public:
    struct State {
        bool isRecording = false;
        std::int64_t currentFallbacks = 0;
        std::int64_t lastBufferSize = 0;
        float lastConfirmedSegmentEndSeconds = 0;
        std::vector<float> bufferEnergy;
        std::string currentText;
        std::vector<TranscriptionSegment> confirmedSegments;
        std::vector<TranscriptionSegment> unconfirmedSegments;
        std::vector<std::string> unconfirmedText;
    };
    using StateChangeCallback = std::function<void(const State& oldState, const State& newState)>;
    using Wait = std::function<void(std::chrono::milliseconds)>;

    AudioStreamTranscriber(TranscribeTask::Components components, std::shared_ptr<AudioProcessing> audioProcessor,
                           DecodingOptions decodingOptions, std::int64_t requiredSegmentsForConfirmation = 2,
                           float silenceThreshold = 0.3f, std::int64_t compressionCheckWindow = 60, bool useVAD = true,
                           StateChangeCallback stateChangeCallback = {});
    virtual ~AudioStreamTranscriber();

    State state() const;

    // Starts capture and polls until stopped; returns at once when already recording, and without error
    // when microphone access is refused. Only a failure to start capture is returned.
    std::optional<WhisperError> startLiveTranscription();
    // Safe from any thread; the loop ends after the poll under way.
    void stopLiveTranscription();

    void handleAudioBuffer();
    void handleDecodingProgress(const TranscriptionProgress& progress);
    // One poll; a failed transcription ends it with its error.
    std::optional<WhisperError> processNextBuffer();
    virtual Result<std::shared_ptr<TranscriptionResult>, WhisperError> transcribeCapturedSamples(
        const std::vector<float>& samples);

    // False stops the window: its recent tokens compress too well, or its average log-probability is too low.
    static std::optional<bool> checkEarlyStop(const TranscriptionProgress& progress, const DecodingOptions& options,
                                              std::int64_t compressionCheckWindow);

    // How a poll with nothing to do waits; tests replace it so they never sleep.
    Wait wait = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };

protected:
    DecodingOptions decodingOptions() const { return m_decodingOptions; }
    float lastConfirmedSegmentEndSeconds() const;

private:
    template <typename Change>
    void change(Change&& mutate);
    void waitForSpeech();
    void runTranscriptionLoop();

    mutable std::recursive_mutex m_mutex;
    State m_state;
    StateChangeCallback m_stateChangeCallback;
    std::int64_t m_requiredSegmentsForConfirmation;
    bool m_useVAD;
    float m_silenceThreshold;
    std::int64_t m_compressionCheckWindow;
    TranscribeTask m_transcribeTask;
    std::shared_ptr<AudioProcessing> m_audioProcessor;
    DecodingOptions m_decodingOptions;
    std::shared_ptr<std::atomic_bool> m_alive = std::make_shared<std::atomic_bool>(true);
};

} // namespace sottovox
