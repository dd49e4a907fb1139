#pragma once

#include "AudioDevice.h"
#include "audioio/AudioFile.h"
#include "AudioProcessing.h"
#include "CaptureBackend.h"
#include "ChannelMode.h"
#include "audioio/Resampler.h"
#include "Result.h"
#include "WhisperError.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sottovox {

using audioio::AudioFile;
using audioio::Resampler;

using Samples = std::vector<float>;
using SamplesResult = Result<Samples, WhisperError>;

// Audio for the recogniser: files loaded as 16 kHz mono floats, and live microphone capture.
class AudioProcessor : public AudioProcessing {
public:
    static constexpr double sampleRate = 16000;

    // File side.
    static SamplesResult loadAudioFile(const std::string& path, const ChannelMode& mode,
                                       std::optional<double> startTime = std::nullopt,
                                       std::optional<double> endTime = std::nullopt,
                                       std::optional<std::int64_t> maxReadFrames = std::nullopt);
    // Reads [startTime, endTime) of an open file; moves its read position.
    static SamplesResult loadAudio(AudioFile& file, const ChannelMode& mode, std::optional<double> startTime,
                                   std::optional<double> endTime, std::optional<std::int64_t> maxReadFrames);
    // Reads `frameCount` frames from the file's position in pieces of at most `maxReadFrames` through one
    // streaming resampler; nothing when a step fails (the reason is logged).
    static std::optional<Samples> resampleFileInPieces(AudioFile& file, double targetRate, const ChannelMode& mode,
                                                       std::int64_t frameCount, std::int64_t maxReadFrames);
    static SamplesResult readAudioSamples(const std::string& path, const ChannelMode& mode,
                                          std::optional<double> startTime = std::nullopt,
                                          std::optional<double> endTime = std::nullopt);
    // One result per path, in path order; the files load in parallel.
    static std::vector<SamplesResult> readAudioFilesConcurrently(const std::vector<std::string>& paths,
                                                                 const ChannelMode& mode);
    // `length` samples from `startIndex`, cut or padded with zeros; nothing for a start outside the samples.
    static std::optional<Samples> fitToWindow(const Samples& samples, std::int64_t startIndex, std::int64_t length);

    // Energy of sample runs.
    struct EnergyRecord {
        float rel = 0;
        float avg = 0;
        float max = 0;
        float min = 0;
    };
    static bool hasSpeechAboveThreshold(const std::vector<float>& relativeEnergies, float seconds, float threshold);
    static float rmsEnergy(const float* samples, std::size_t count);
    static float rmsEnergy(const Samples& samples) { return rmsEnergy(samples.data(), samples.size()); }
    static EnergyRecord energyStats(const Samples& samples);
    static float relativeEnergyOfSamples(const Samples& samples, std::optional<float> reference);
    static std::vector<bool> frameVoiceActivity(const Samples& samples, std::int64_t frameCount,
                                                std::int64_t frameLength, std::int64_t overlap, float threshold);
    static std::vector<std::pair<std::int64_t, std::int64_t>> voicedSampleRanges(const Samples& samples);
    // Where rms lies on the decibel scale between reference (0) and full scale (1).
    static float relativeEnergy(float rms, float reference);

    // Capture side.
    explicit AudioProcessor(std::shared_ptr<CaptureBackend> backend = nullptr);
    ~AudioProcessor() override;
    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;

    // Whether the program may record: a capture stream on the default input opens.
    bool requestRecordPermission();
    std::vector<AudioDevice> listInputDevices();

    std::vector<float> audioSamples() const override;
    void keepLastSamples(std::int64_t count) override;
    std::vector<float> relativeEnergyLevels() const override;
    std::vector<EnergyRecord> audioEnergy() const;
    std::int64_t relativeEnergyWindow() const override;
    void setRelativeEnergyWindow(std::int64_t window) override;
    std::int64_t minBufferLength() const;
    void setMinBufferLength(std::int64_t frames);
    std::optional<std::uint32_t> lastInputDevice() const;
    // Runs on the capture thread for every buffer; it must not start, pause or stop capture itself.
    void setAudioBufferCallback(SampleCallback callback);
    bool isCapturing() const;

    std::optional<WhisperError> startLiveCapture(std::optional<std::uint32_t> inputDevice,
                                                 SampleCallback callback) override;
    void pauseCapture() override;
    void stopCapture() override;
    std::optional<WhisperError> resumeCapture(std::optional<std::uint32_t> inputDevice,
                                              SampleCallback callback) override;

    // Appends one buffer's 16 kHz samples and its energy record, then calls the callback.
    void processCapturedSamples(const Samples& samples);

private:
    struct Engine;
    Result<std::unique_ptr<Engine>, WhisperError> buildCaptureEngine(std::optional<std::uint32_t> device);
    void handleTapBuffer(Engine& engine, const float* interleaved, std::size_t frames);

    std::shared_ptr<CaptureBackend> m_backend;
    // Start, pause, resume and stop take the control lock; the stores have their own, so a buffer
    // arriving on the backend's thread never waits for a stream operation.
    mutable std::mutex m_controlMutex;
    mutable std::mutex m_mutex;
    std::optional<std::uint32_t> m_lastInputDevice;
    std::unique_ptr<Engine> m_engine;
    bool m_running = false;
    Samples m_audioSamples;
    std::vector<EnergyRecord> m_audioEnergy;
    std::int64_t m_relativeEnergyWindow = 20;
    std::int64_t m_minBufferLength = 1600;
    SampleCallback m_audioBufferCallback;
};

} // namespace sottovox
