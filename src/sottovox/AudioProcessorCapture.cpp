/*
 * Runs live capture and stores what it hears. The backend hands each buffer to handleTapBuffer(),
 * which takes the first channel, resamples it if needed and passes it to processCapturedSamples(),
 * which appends the samples, records their energy and calls the callback. Stream operations hold
 * m_controlMutex and may then take m_mutex, so code holding m_mutex must not take the control
 * lock. The stores outlive a pause or stop and are cleared by startLiveCapture().
 */
#include "AudioProcessor.h"

#include "Logging.h"
#include "PulseCaptureBackend.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sottovox {

// One capture stream with the converter that brings its buffers to 16 kHz mono; the converter's
// state runs on from buffer to buffer.
struct AudioProcessor::Engine {
    std::unique_ptr<CaptureStream> stream;
    CaptureFormat format;
    std::optional<Resampler> resampler;
};

AudioProcessor::AudioProcessor(std::shared_ptr<CaptureBackend> backend)
    : m_backend(backend ? std::move(backend) : std::make_shared<PulseCaptureBackend>())
{
}

// The stream must end before the members its callback uses. Members are destroyed in reverse
// order, so without this call m_audioSamples would go before m_engine.
AudioProcessor::~AudioProcessor()
{
    stopCapture();
}

bool AudioProcessor::requestRecordPermission()
{
    // The stream is opened but not started, with a callback that ignores its input, and is dropped
    // on return.
    auto stream = m_backend->openStream(std::nullopt, static_cast<std::uint32_t>(minBufferLength()),
                                        [](const float*, std::size_t) {});
    if (!stream) {
        Logging::error("Microphone access denied");
        return false;
    }
    return true;
}

std::vector<AudioDevice> AudioProcessor::listInputDevices()
{
    return m_backend->listInputDevices();
}

std::vector<float> AudioProcessor::audioSamples() const
{
    std::lock_guard lock(m_mutex);
    return m_audioSamples;
}

void AudioProcessor::keepLastSamples(std::int64_t count)
{
    std::lock_guard lock(m_mutex);
    // A negative count acts as 0 and drops everything. With 5 samples stored and a count of 2, the
    // first 3 go. The energy records stay as they are.
    auto keep = static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
    if (keep < m_audioSamples.size())
        m_audioSamples.erase(m_audioSamples.begin(), m_audioSamples.end() - static_cast<std::ptrdiff_t>(keep));
}

std::vector<float> AudioProcessor::relativeEnergyLevels() const
{
    std::lock_guard lock(m_mutex);
    std::vector<float> levels;
    levels.reserve(m_audioEnergy.size());
    for (const EnergyRecord& record : m_audioEnergy)
        levels.push_back(record.rel);
    return levels;
}

std::vector<AudioProcessor::EnergyRecord> AudioProcessor::audioEnergy() const
{
    std::lock_guard lock(m_mutex);
    return m_audioEnergy;
}

std::int64_t AudioProcessor::relativeEnergyWindow() const
{
    std::lock_guard lock(m_mutex);
    return m_relativeEnergyWindow;
}

void AudioProcessor::setRelativeEnergyWindow(std::int64_t window)
{
    std::lock_guard lock(m_mutex);
    m_relativeEnergyWindow = window;
}

std::int64_t AudioProcessor::minBufferLength() const
{
    std::lock_guard lock(m_mutex);
    return m_minBufferLength;
}

void AudioProcessor::setMinBufferLength(std::int64_t frames)
{
    std::lock_guard lock(m_mutex);
    // The upper bound keeps the later cast to uint32_t from losing bits. A new length reaches the
    // backend when the next stream is opened.
    m_minBufferLength = std::clamp<std::int64_t>(frames, 1, std::numeric_limits<std::uint32_t>::max());
}

std::optional<std::uint32_t> AudioProcessor::lastInputDevice() const
{
    std::lock_guard lock(m_controlMutex);
    return m_lastInputDevice;
}

void AudioProcessor::setAudioBufferCallback(SampleCallback callback)
{
    std::lock_guard lock(m_mutex);
    m_audioBufferCallback = std::move(callback);
}

bool AudioProcessor::isCapturing() const
{
    std::lock_guard lock(m_controlMutex);
    return m_engine && m_running;
}

// Opens and starts a stream for the device, or returns the error with nothing kept.
// minBufferLength() locks m_mutex, so the caller must not hold it.
Result<std::unique_ptr<AudioProcessor::Engine>, WhisperError>
AudioProcessor::buildCaptureEngine(std::optional<std::uint32_t> device)
{
    auto engine = std::make_unique<Engine>();
    // The engine lives on the heap, so this pointer stays valid in the callback when the
    // unique_ptr is moved into m_engine.
    Engine* raw = engine.get();
    auto stream = m_backend->openStream(device, static_cast<std::uint32_t>(minBufferLength()),
                                        [this, raw](const float* interleaved, std::size_t frames) {
                                            handleTapBuffer(*raw, interleaved, frames);
                                        });
    if (!stream)
        return stream.error();
    engine->stream = std::move(stream.value());
    engine->format = engine->stream->format();
    if (engine->format.sampleRate != sampleRate) {
        auto resampler = Resampler::make(engine->format.sampleRate, sampleRate);
        if (!resampler)
            return WhisperError(WhisperError::Kind::audioProcessingFailed, "Failed to create audio converter");
        engine->resampler.emplace(std::move(resampler.value()));
    }
    // Starting comes last because handleTapBuffer() reads the format and the resampler without a
    // lock.
    if (auto error = engine->stream->start())
        return *error;
    return engine;
}

void AudioProcessor::handleTapBuffer(Engine& engine, const float* interleaved, std::size_t frames)
{
    const int channels = engine.format.channelCount;
    Samples firstChannel(frames);
    // Samples of one frame lie side by side: with two channels, frame 3 starts at interleaved[6].
    for (std::size_t i = 0; i < frames; ++i)
        firstChannel[i] = interleaved[i * channels];
    if (!engine.resampler) {
        processCapturedSamples(firstChannel);
        return;
    }
    Samples converted;
    // A buffer that fails to convert is logged and left out; capture goes on.
    if (auto error = engine.resampler->process(firstChannel.data(), firstChannel.size(), converted)) {
        Logging::error("Failed to resample buffer: " + error->message());
        return;
    }
    processCapturedSamples(converted);
}

void AudioProcessor::processCapturedSamples(const Samples& samples)
{
    SampleCallback callback;
    EnergyRecord record;
    std::size_t sampleCount = 0;
    std::int64_t logInterval = 0;
    {
        std::lock_guard lock(m_mutex);
        m_audioSamples.insert(m_audioSamples.end(), samples.begin(), samples.end());
        float reference = std::numeric_limits<float>::infinity();
        // The reference is the lowest average among up to 20 earlier records: with 25 stored,
        // those at 5 to 24. The new buffer is added afterwards, so it is not measured against
        // itself.
        std::size_t first = m_audioEnergy.size() > 20 ? m_audioEnergy.size() - 20 : 0;
        for (std::size_t i = first; i < m_audioEnergy.size(); ++i)
            reference = std::min(reference, m_audioEnergy[i].avg);
        record = energyStats(samples);
        // The floor keeps the reference above zero, which has no place on a decibel scale.
        record.rel = relativeEnergy(record.avg, std::max(reference, 1e-8f));
        m_audioEnergy.push_back(record);
        callback = m_audioBufferCallback;
        sampleCount = m_audioSamples.size();
        logInterval = m_minBufferLength * m_relativeEnergyWindow;
    }
    // The callback runs on a copy with m_mutex released, so it can call audioSamples() or
    // keepLastSamples() without a deadlock.
    if (callback)
        callback(samples);
    // With the defaults the interval is 1600 * 20 = 32000 samples, 2 s of audio, and a line is
    // logged only when the total is an exact multiple. The check above 0 also prevents a division
    // by zero.
    if (logInterval > 0 && sampleCount % static_cast<std::size_t>(logInterval) == 0 &&
        Logging::admits(Logging::LogLevel::debug))
        Logging::debug("Current audio size: " + std::to_string(sampleCount) + " samples, most recent buffer: " +
                       std::to_string(samples.size()) + " samples, most recent energy: (" + std::to_string(record.rel) +
                       ", " + std::to_string(record.avg) + ", " + std::to_string(record.max) + ", " +
                       std::to_string(record.min) + ")");
}

std::optional<WhisperError> AudioProcessor::startLiveCapture(std::optional<std::uint32_t> inputDevice,
                                                             SampleCallback callback)
{
    std::lock_guard control(m_controlMutex);
    {
        std::lock_guard lock(m_mutex);
        m_audioSamples.clear();
        m_audioEnergy.clear();
    }
    // If this fails, the earlier engine stays in place, but the stores are already empty.
    auto engine = buildCaptureEngine(inputDevice);
    if (!engine)
        return engine.error();
    // The old engine is held until the function returns, so its stream is destroyed after the new
    // one has started and still under the control lock.
    std::unique_ptr<Engine> previous = std::exchange(m_engine, std::move(engine.value()));
    m_running = true;
    m_lastInputDevice = inputDevice;
    setAudioBufferCallback(std::move(callback));
    return std::nullopt;
}

void AudioProcessor::pauseCapture()
{
    std::lock_guard control(m_controlMutex);
    if (!m_engine)
        return;
    // The engine is kept, so resumeCapture() can restart the same stream with its resampler state.
    m_engine->stream->pause();
    m_running = false;
}

// Continues without clearing the stores, so new samples follow the earlier ones. The device of the
// last start reuses the existing stream; a different one gets a new engine.
std::optional<WhisperError> AudioProcessor::resumeCapture(std::optional<std::uint32_t> inputDevice,
                                                          SampleCallback callback)
{
    std::lock_guard control(m_controlMutex);
    if (inputDevice == m_lastInputDevice) {
        if (m_engine) {
            if (auto error = m_engine->stream->start())
                return error;
            m_running = true;
        }
    } else {
        auto engine = buildCaptureEngine(inputDevice);
        if (!engine)
            return engine.error();
        std::unique_ptr<Engine> previous = std::exchange(m_engine, std::move(engine.value()));
        m_running = true;
    }
    // An empty callback leaves the earlier one in place.
    if (callback)
        setAudioBufferCallback(std::move(callback));
    return std::nullopt;
}

void AudioProcessor::stopCapture()
{
    std::lock_guard control(m_controlMutex);
    // The engine is destroyed before the control lock is released, so no other stream operation
    // can overlap with closing the stream.
    std::unique_ptr<Engine> engine = std::move(m_engine);
    m_running = false;
}

} // namespace sottovox
